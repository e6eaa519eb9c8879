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

struct SheetCell {
    uint32_t row = 0;     // 0-based
    uint32_t column = 0;  // 0-based
    std::string text;     // the field text; never empty (empty cells are not listed)
};

// The non-empty cells of the first sheet, in any order. Throws Error with the texts
// "Excel error: {}", "Excel file has no sheets" or "Could not read worksheet".
std::vector<SheetCell> read_xlsx_first_sheet(const std::filesystem::path& path);
std::vector<SheetCell> read_xlsb_first_sheet(const std::filesystem::path& path);
std::vector<SheetCell> read_ods_first_sheet(const std::filesystem::path& path);
std::vector<SheetCell> read_xls_first_sheet(const std::filesystem::path& path);

// The shortest positional text of a number: no exponent, no trailing ".0".
std::string number_text(double value);

// The used range as CSV text.
std::string cells_to_csv(std::vector<SheetCell> cells);

bool is_spreadsheet_extension(std::string_view lower_extension);

// Reads the workbook's first sheet and writes it to a fresh ".tmpXXXXXX.csv" in `dir`, returning
// its path; on failure the file is removed again.
std::filesystem::path spreadsheet_to_csv(const std::filesystem::path& workbook, std::string_view lower_extension,
                                         const PrivateDir& dir);

}  // namespace varnoth::embedded
