// xls (BIFF) through FreeXL, which hands dates and times over as ISO text.
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"

#include <freexl.h>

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

}  // namespace

std::vector<SheetCell> read_xls_first_sheet(const std::filesystem::path& path) {
    Handle handle;
    int code = freexl_open(path.c_str(), &handle.h);
    if (code != FREEXL_OK) throw Error("Excel error: " + code_text(code));
    unsigned int sheets = 0;
    if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        throw Error("Excel file has no sheets");
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle.h, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle.h, &rows, &columns) != FREEXL_OK)
        throw Error("Could not read worksheet");
    SheetCells cells;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle.h, r, c, &cell) != FREEXL_OK) throw Error("Could not read worksheet");
            cells.add(r, c, xls_cell_text(cell));
        }
    return std::move(cells).take();
}

}  // namespace varnoth::embedded
