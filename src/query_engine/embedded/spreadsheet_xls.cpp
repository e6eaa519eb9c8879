// xls (BIFF) through FreeXL, which hands dates and times over as ISO text. FreeXL crashes on some
// damaged files (inside freexl_open, on one wrong byte of a record's length), so it reads the file
// in a forked child, which sends the cells back.
#include "common/error.hpp"
#include "common/forked_work.hpp"
#include "query_engine/embedded/spreadsheet.hpp"

#include <freexl.h>

#include <cstring>

namespace varnoth::embedded {
namespace {

struct Handle {
    const void* h = nullptr;
    ~Handle() {
        if (h) freexl_close(h);
    }
};

std::string code_text(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND: return "file not found";
        case FREEXL_CRAFTED_FILE: return "the workbook is damaged or crafted";
        case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
        case FREEXL_UNSUPPORTED_CHARSET: return "unsupported character set";
        default: return "not a readable xls workbook (FreeXL error " + std::to_string(code) + ")";
    }
}

std::string xls_cell_text(const FreeXL_CellValue& cell) {
    switch (cell.type) {
        case FREEXL_CELL_INT: return std::to_string(cell.value.int_value);
        case FREEXL_CELL_DOUBLE: return number_text(cell.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_TIME: return cell.value.text_value ? cell.value.text_value : "";
        case FREEXL_CELL_DATETIME: {
            std::string text = cell.value.text_value ? cell.value.text_value : "";
            if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
            return text;
        }
        default: return "";
    }
}

// A cell travels as its row, column and text length (32-bit words in this machine's order) and the
// text.
constexpr std::size_t kCellHead = 3 * sizeof(uint32_t);

void send_cell(ForkedAnswer& answer, uint32_t row, uint32_t column, const std::string& text) {
    const uint32_t head[3] = {row, column, static_cast<uint32_t>(text.size())};
    answer.send({reinterpret_cast<const char*>(head), kCellHead});
    answer.send(text);
}

std::vector<SheetCell> received_cells(std::string_view answer) {
    SheetCells cells;
    while (!answer.empty()) {
        uint32_t head[3];
        if (answer.size() < kCellHead) throw Error("Excel error: the xls reader's answer is cut short");
        std::memcpy(head, answer.data(), kCellHead);
        answer.remove_prefix(kCellHead);
        if (answer.size() < head[2]) throw Error("Excel error: the xls reader's answer is cut short");
        cells.add(head[0], head[1], std::string(answer.substr(0, head[2])));
        answer.remove_prefix(head[2]);
    }
    return std::move(cells).take();
}

// Runs in the child.
void send_first_sheet(const std::filesystem::path& path, ForkedAnswer& answer) {
    Handle handle;
    int code = freexl_open(path.c_str(), &handle.h);
    if (code != FREEXL_OK) throw Error("Excel error: " + code_text(code));
    // FreeXL opens no workbook, yet answers success, when a sheet's declared range passes its cap.
    if (!handle.h) throw Error("Excel error: a sheet declares more than the 16777216 cells the xls reader can open");
    unsigned int sheets = 0;
    if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        throw Error("Excel file has no sheets");
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle.h, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle.h, &rows, &columns) != FREEXL_OK)
        throw Error("Could not read worksheet");
    // Spent as the parent will when it lists the cells, so a sheet past the budget stops here
    // with the same error instead of streaming on.
    SheetCells budget;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle.h, r, c, &cell) != FREEXL_OK) throw Error("Could not read worksheet");
            const std::string text = xls_cell_text(cell);
            if (text.empty()) continue;
            budget.expect(1, text.size());
            SheetCells::check_position(r, c);
            send_cell(answer, r, c, text);
        }
}

}  // namespace

std::vector<SheetCell> read_xls_first_sheet(const std::filesystem::path& path) {
    // The largest sheet FreeXL opens (16,777,216 cells) takes some 270 MB of its own and about
    // 12 s here; a minute and 1 GiB leave room for it. The answer cannot pass what the sheet's
    // budget lets the child send.
    ForkedLimits limits;
    limits.deadline = std::chrono::seconds(60);
    limits.memory_bytes = uint64_t{1} << 30;
    limits.answer_cap = kMaxSheetCells * kCellHead + kMaxSheetTextBytes;
    return received_cells(run_forked("Excel error: reading this file", limits,
                                     [&](ForkedAnswer& answer) { send_first_sheet(path, answer); }));
}

}  // namespace varnoth::embedded
