/*
 * Holds cell text and positions within a sheet's limits on the way from a reader to a sink. A
 * reader first spends budget for a cell or a whole repeat, then add_expected checks the position
 * and passes the text on without counting it again. Text assembled from pieces has its own check,
 * because it grows before its size is spent.
 */
#include "query_engine/embedded/spreadsheet_cells.hpp"

#include "common/error.hpp"

#include <charconv>
#include <cmath>

namespace varnoth::embedded {

std::string number_text(double value) {
    if (!std::isfinite(value)) return "";
    // The longest fixed form of a double takes under 330 characters, so the conversion cannot run
    // out of room.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, r.ptr);
    // Fixed notation at shortest precision already round-trips; only "-0" needs tidying.
    if (text == "-0") text = "0";
    return text;
}

void SheetBudget::spend(uint64_t cells, uint64_t text_bytes) {
    // Subtracting from the limit cannot wrap, as adding a huge count could: with 16,777,210 cells
    // spent, 6 more pass and 7 throw.
    if (cells > kMaxSheetCells - cells_)
        throw Error(what_ + " more than the " + std::to_string(kMaxSheetCells) + " cells a sheet may have");
    if (text_bytes > kMaxSheetTextBytes - text_bytes_)
        throw Error(what_ + " more than the " + std::to_string(kMaxSheetTextBytes) + " bytes of text a sheet may hold");
    // Reached only when both checks pass, so a refused spend changes neither count.
    cells_ += cells;
    text_bytes_ += text_bytes;
}

void SheetCells::check_position(uint64_t row, uint64_t column) {
    if (row >= kMaxSheetRows || column >= kMaxSheetColumns)
        throw Error("Could not read worksheet: a cell at row " + std::to_string(row + 1) + ", column " +
                    std::to_string(column + 1) + " is outside the sheet");
}

void SheetCells::add_expected(uint64_t row, uint64_t column, std::string_view text) {
    if (text.empty()) return;
    check_position(row, column);
    sink_.cell(static_cast<uint32_t>(row), static_cast<uint32_t>(column), text);
}

void append_cell_record(std::string& out, uint32_t row, uint32_t column, std::string_view text) {
    const CellRecordHead head{row, column, static_cast<uint32_t>(text.size())};
    out.append(reinterpret_cast<const char*>(&head), sizeof head);
    out += text;
}

namespace {

void check_cell_text(uint64_t have, uint64_t more) {
    // `have` must not already exceed the limit, or the subtraction wraps and lets everything
    // through.
    if (more > kMaxSheetTextBytes - have)
        throw Error("Could not read worksheet: a cell holds more than the " + std::to_string(kMaxSheetTextBytes) +
                    " bytes of text a sheet may hold");
}

}  // namespace

void append_cell_text(std::string& text, std::string_view piece) {
    check_cell_text(text.size(), piece.size());
    text += piece;
}

void append_cell_text(std::string& text, uint64_t count, char c) {
    check_cell_text(text.size(), count);
    text.append(count, c);
}

}  // namespace varnoth::embedded
