// Workbooks as CSV: the first sheet's used range (the smallest rectangle holding every non-empty
// cell) written as RFC 4180 records, its first row being the header. xlsx and xlsm are read with
// libzip and libxml2, ods likewise, xlsb with libzip and a reader of its binary records, xls with
// FreeXL in a program of its own.
//
// Cell to field: integers in decimal; other numbers (date and time serials included) in the
// shortest positional form that reads back as the same double (3.0 gives 3, 0.25 gives 0.25);
// text as is; booleans as true/false; dates the workbook stores as text (ods dates, xls dates) as
// that ISO 8601 text; empty and error cells as an empty field.
#pragma once
#include "query_engine/embedded/private_dir.hpp"
#include "query_engine/embedded/spreadsheet_cells.hpp"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace varnoth::embedded {

// One binary part of an xlsb workbook, read whole.
constexpr uint64_t kMaxPartBytes = 1u << 28;

// The first sheet of an opened workbook.
class SheetReader {
public:
    virtual ~SheetReader() = default;
    // Lists every non-empty cell into `cells`, in the order the file holds them. Throws Error "Could not read worksheet: ..." or
    // "Excel error: ..." when the sheet cannot be read or passes its limits.
    virtual void list(SheetCells& cells) = 0;
};

// Opens the workbook and finds its first sheet. Throws Error with the texts "Excel error: {}",
// "Excel file has no sheets" or "Could not read worksheet".
std::unique_ptr<SheetReader> open_xlsx_first_sheet(const std::filesystem::path& path);
std::unique_ptr<SheetReader> open_xlsb_first_sheet(const std::filesystem::path& path);
std::unique_ptr<SheetReader> open_ods_first_sheet(const std::filesystem::path& path);
// Reads the whole sheet at once, in the xls reader's program.
std::unique_ptr<SheetReader> open_xls_first_sheet(const std::filesystem::path& path);
// By the lower-cased extension; throws Error "Excel error: ..." for one that is not a workbook.
std::unique_ptr<SheetReader> open_first_sheet(const std::filesystem::path& path, std::string_view lower_extension);

// Writes the used range as CSV. The cells are kept in a file of `dir` while the range is
// measured, so memory holds one cell at a time (all of them, compactly, only for a sheet that
// lists them out of order). Throws Error "Could not read worksheet: ..." when the range lays out
// more than kMaxSheetLaidOutCells cells.
void write_sheet_csv(SheetReader& sheet, std::ostream& out, const PrivateDir& dir);

bool is_spreadsheet_extension(std::string_view lower_extension);

// Reads the workbook's first sheet and writes it to a fresh ".tmpXXXXXX.csv" in `dir`, returning
// its path; on failure the file is removed again.
std::filesystem::path spreadsheet_to_csv(const std::filesystem::path& workbook, std::string_view lower_extension,
                                         const PrivateDir& dir);

}  // namespace varnoth::embedded
