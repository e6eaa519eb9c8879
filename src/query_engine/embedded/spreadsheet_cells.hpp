// What one sheet may hold, and the cells of a sheet as a reader lists them. Shared by the readers
// in this process and the xls reader's own program, which checks the same limits on its side.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace varnoth::embedded {

// A workbook's own limits, and what one sheet may expand to. A file of a few hundred bytes can
// place a cell at the far corner, repeat a row a million times or ask for four billion spaces,
// so a sheet past these is refused with the file's own error before the work is done.
constexpr uint64_t kMaxSheetRows = 1u << 20;       // 1,048,576
constexpr uint64_t kMaxSheetColumns = 1u << 14;    // 16,384, up to column XFD
constexpr uint64_t kMaxSheetCells = 1u << 24;      // 16,777,216 cells that hold something
constexpr uint64_t kMaxSheetTextBytes = 1u << 28;  // 256 MiB of text in all its cells
// The used range as it is laid out, its empty cells included: each is a field of the CSV, so
// this bounds the separators written beside the text. It is every row of a sheet 256 columns
// wide, so data columns with one stray value near the last row still fit.
constexpr uint64_t kMaxSheetLaidOutCells = uint64_t{1} << 28;  // 268,435,456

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

// Receives the non-empty cells of a sheet, already checked against its limits.
class CellSink {
public:
    virtual ~CellSink() = default;
    virtual void cell(uint32_t row, uint32_t column, std::string_view text) = 0;
};

// The non-empty cells of one sheet as a reader finds them, passed on to a sink. Positions are
// taken 64 bits wide, so no row or column count a file gives wraps; one outside the sheet, or one
// cell or byte more than the budget allows, throws Error "Could not read worksheet: ...".
class SheetCells {
public:
    explicit SheetCells(CellSink& sink) : sink_(sink) {}
    // Throws unless (row, column) lies inside the sheet.
    static void check_position(uint64_t row, uint64_t column);
    // Spends ahead for cells about to be added, so that a repeat is refused before it is expanded.
    void expect(uint64_t cells, uint64_t text_bytes) { budget_.spend(cells, text_bytes); }
    // Adds a cell already expected; an empty text is not listed.
    void add_expected(uint64_t row, uint64_t column, std::string_view text);
    void add(uint64_t row, uint64_t column, std::string_view text) {
        if (text.empty()) return;
        expect(1, text.size());
        add_expected(row, column, text);
    }

private:
    SheetBudget budget_{"Could not read worksheet: the sheet holds"};
    CellSink& sink_;
};

// A cell passed on as bytes (the spill of a sheet being written out, the xls reader's answer): its
// row, column and text length as 32-bit words in this machine's order, then the text.
struct CellRecordHead {
    uint32_t row, column, size;
};
void append_cell_record(std::string& out, uint32_t row, uint32_t column, std::string_view text);

// Appends `piece` to the text of one cell, throwing Error "Could not read worksheet: a cell holds
// more than ..." before the cell alone would pass kMaxSheetTextBytes.
void append_cell_text(std::string& text, std::string_view piece);
void append_cell_text(std::string& text, uint64_t count, char c);

// The shortest positional text of a number: no exponent, no trailing ".0".
std::string number_text(double value);

}  // namespace varnoth::embedded
