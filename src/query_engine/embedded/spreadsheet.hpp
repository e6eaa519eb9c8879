// Workbooks as CSV: the first sheet's used range (the smallest rectangle holding every non-empty
// cell) written as RFC 4180 records, its first row being the header. xlsx and xlsm are read with
// libzip + pugixml, ods likewise, xlsb with libzip and a reader of its binary records, xls with
// FreeXL.
//
// Cell to field: integers in decimal; other numbers (date and time serials included) in the
// shortest positional form that reads back as the same double (3.0 gives 3, 0.25 gives 0.25);
// text as is; booleans as true/false; dates the workbook stores as text (ods dates, xls dates) as
// that ISO 8601 text; empty and error cells as an empty field.
#pragma once
#include "query_engine/embedded/private_dir.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::embedded {

// A workbook's own limits, and what one sheet may expand to. A file of a few hundred bytes can
// place a cell at the far corner, repeat a row a million times or ask for four billion spaces,
// so a sheet past these is refused with the file's own error before the work is done.
constexpr uint64_t kMaxSheetRows = 1u << 20;       // 1,048,576
constexpr uint64_t kMaxSheetColumns = 1u << 14;    // 16,384, up to column XFD
constexpr uint64_t kMaxSheetCells = 1u << 24;      // 16,777,216: listed, and in the used range
constexpr uint64_t kMaxSheetTextBytes = 1u << 28;  // 256 MiB of text in all its cells
// One part of a workbook's zip, uncompressed; its XML tree can take some 16 times as much.
constexpr uint64_t kMaxPartBytes = 1u << 28;

struct SheetCell {
    uint32_t row = 0;     // 0-based, below kMaxSheetRows
    uint32_t column = 0;  // 0-based, below kMaxSheetColumns
    std::string text;     // the field text; never empty (empty cells are not listed)
};

// Counts what a reader builds against kMaxSheetCells and kMaxSheetTextBytes, throwing Error
// "{what} more than ..." before a count would pass either.
class SheetBudget {
public:
    explicit SheetBudget(std::string what) : what_(std::move(what)) {}
    void spend(uint64_t cells, uint64_t text_bytes);

private:
    std::string what_;
    uint64_t cells_ = 0;
    uint64_t text_bytes_ = 0;
};

// The non-empty cells of one sheet as a reader finds them. Positions are taken 64 bits wide, so
// no row or column count a file gives wraps; one outside the sheet, or one cell or byte more than
// the budget allows, throws Error "Could not read worksheet: ...".
class SheetCells {
public:
    // Throws unless (row, column) lies inside the sheet.
    static void check_position(uint64_t row, uint64_t column);
    // Spends ahead for cells about to be added, so that a repeat is refused before it is expanded.
    void expect(uint64_t cells, uint64_t text_bytes) { budget_.spend(cells, text_bytes); }
    // Adds a cell already expected; an empty text is not listed.
    void add_expected(uint64_t row, uint64_t column, std::string text);
    void add(uint64_t row, uint64_t column, std::string text) {
        if (text.empty()) return;
        expect(1, text.size());
        add_expected(row, column, std::move(text));
    }
    std::vector<SheetCell> take() && { return std::move(cells_); }

private:
    SheetBudget budget_{"Could not read worksheet: the sheet holds"};
    std::vector<SheetCell> cells_;
};

// The non-empty cells of the first sheet, in any order. Throws Error with the texts
// "Excel error: {}", "Excel file has no sheets" or "Could not read worksheet".
std::vector<SheetCell> read_xlsx_first_sheet(const std::filesystem::path& path);
std::vector<SheetCell> read_xlsb_first_sheet(const std::filesystem::path& path);
std::vector<SheetCell> read_ods_first_sheet(const std::filesystem::path& path);
std::vector<SheetCell> read_xls_first_sheet(const std::filesystem::path& path);

// The shortest positional text of a number: no exponent, no trailing ".0".
std::string number_text(double value);

// The used range as CSV text. Throws Error "Could not read worksheet: ..." when the range holds
// more than kMaxSheetCells cells.
std::string cells_to_csv(std::vector<SheetCell> cells);

bool is_spreadsheet_extension(std::string_view lower_extension);

// Reads the workbook's first sheet and writes it to a fresh ".tmpXXXXXX.csv" in `dir`, returning
// its path; on failure the file is removed again.
std::filesystem::path spreadsheet_to_csv(const std::filesystem::path& workbook, std::string_view lower_extension,
                                         const PrivateDir& dir);

}  // namespace varnoth::embedded
