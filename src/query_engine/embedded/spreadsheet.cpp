#include "query_engine/embedded/spreadsheet.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace varnoth::embedded {
namespace {

bool needs_quotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void append_field(std::string& out, std::string_view field) {
    if (!needs_quotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string number_text(double value) {
    if (!std::isfinite(value)) return "";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, r.ptr);
    // Fixed notation at shortest precision already round-trips; only "-0" needs tidying.
    if (text == "-0") text = "0";
    return text;
}

void SheetBudget::spend(uint64_t cells, uint64_t text_bytes) {
    if (cells > kMaxSheetCells - cells_)
        throw Error(what_ + " more than the " + std::to_string(kMaxSheetCells) + " cells a sheet may have");
    if (text_bytes > kMaxSheetTextBytes - text_bytes_)
        throw Error(what_ + " more than the " + std::to_string(kMaxSheetTextBytes) + " bytes of text a sheet may hold");
    cells_ += cells;
    text_bytes_ += text_bytes;
}

void SheetCells::check_position(uint64_t row, uint64_t column) {
    if (row >= kMaxSheetRows || column >= kMaxSheetColumns)
        throw Error("Could not read worksheet: a cell at row " + std::to_string(row + 1) + ", column " +
                    std::to_string(column + 1) + " is outside the sheet");
}

void SheetCells::add_expected(uint64_t row, uint64_t column, std::string text) {
    if (text.empty()) return;
    check_position(row, column);
    cells_.push_back({static_cast<uint32_t>(row), static_cast<uint32_t>(column), std::move(text)});
}

std::string cells_to_csv(std::vector<SheetCell> cells) {
    if (cells.empty()) return "";
    uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;
    for (const auto& c : cells) {
        top = std::min(top, c.row);
        bottom = std::max(bottom, c.row);
        left = std::min(left, c.column);
        right = std::max(right, c.column);
    }
    // Every cell of the range is a field, empty or not: two cells at far corners make billions.
    const uint64_t rows = uint64_t{bottom} - top + 1, columns = uint64_t{right} - left + 1;
    if (columns > kMaxSheetCells / rows)
        throw Error("Could not read worksheet: its used range of " + std::to_string(rows) + " rows by " +
                    std::to_string(columns) + " columns is more than the " + std::to_string(kMaxSheetCells) +
                    " cells a sheet may have");
    std::sort(cells.begin(), cells.end(),
              [](const SheetCell& a, const SheetCell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    std::string out;
    size_t next = 0;
    for (uint32_t row = top; row <= bottom; ++row) {
        for (uint32_t column = left; column <= right; ++column) {
            if (column > left) out += ',';
            if (next < cells.size() && cells[next].row == row && cells[next].column == column)
                append_field(out, cells[next++].text);
            // A cell listed twice keeps its first value.
            while (next < cells.size() && cells[next].row == row && cells[next].column == column) ++next;
        }
        out += "\r\n";
    }
    return out;
}

bool is_spreadsheet_extension(std::string_view e) {
    return e == "xlsx" || e == "xlsm" || e == "xlsb" || e == "xls" || e == "ods";
}

std::filesystem::path spreadsheet_to_csv(const std::filesystem::path& workbook, std::string_view extension,
                                         const PrivateDir& dir) {
    const std::filesystem::path csv = dir.make_file(".csv");
    try {
        std::vector<SheetCell> cells;
        if (extension == "xlsx" || extension == "xlsm") cells = read_xlsx_first_sheet(workbook);
        else if (extension == "xlsb") cells = read_xlsb_first_sheet(workbook);
        else if (extension == "ods") cells = read_ods_first_sheet(workbook);
        else if (extension == "xls") cells = read_xls_first_sheet(workbook);
        else throw Error("Excel error: " + std::string(extension) + " workbooks are not supported");
        const std::string text = cells_to_csv(std::move(cells));
        std::ofstream out(csv, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) throw Error("CSV write error: could not write " + csv.string());
        out.flush();
        if (!out) throw Error("CSV flush error: could not flush " + csv.string());
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(csv, ec);
        throw;
    }
    return csv;
}

}  // namespace varnoth::embedded
