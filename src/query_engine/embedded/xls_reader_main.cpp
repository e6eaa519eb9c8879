// varnoth_xls_reader FILE: the first sheet of an xls workbook, read by FreeXL, as cells on
// standard output (spreadsheet_xls_wire.hpp). The engine starts it for each xls file so that what
// FreeXL does on a damaged file (it crashes on some, one wrong byte of a record's length
// corrupting its heap) happens here alone, in a fresh program that holds none of the engine's
// locks or memory.
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet_cells.hpp"
#include "query_engine/embedded/spreadsheet_xls_wire.hpp"

#include <freexl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

using namespace varnoth;
using namespace varnoth::embedded;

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

class Answer {
public:
    void cell(uint32_t row, uint32_t column, const std::string& text) {
        append_cell_record(pending_, row, column, text);
        if (pending_.size() >= (1 << 20)) flush();
    }
    void flush() {
        if (std::fwrite(pending_.data(), 1, pending_.size(), stdout) != pending_.size() || std::fflush(stdout) != 0)
            throw Error("Excel error: the xls reader could not write its answer");
        pending_.clear();
    }

private:
    std::string pending_;
};

void write_first_sheet(const char* path) {
    Handle handle;
    int code = freexl_open(path, &handle.h);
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
    // Spent as the engine will when it lists the cells, so a sheet past the budget stops here
    // with the same error instead of streaming on.
    SheetBudget budget("Could not read worksheet: the sheet holds");
    Answer answer;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle.h, r, c, &cell) != FREEXL_OK) throw Error("Could not read worksheet");
            const std::string text = xls_cell_text(cell);
            if (text.empty()) continue;
            budget.spend(1, text.size());
            SheetCells::check_position(r, c);
            answer.cell(r, c, text);
        }
    answer.flush();
}

// Bytes of address space this program holds.
bool address_space_bytes(uint64_t& bytes) {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return false;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    bytes = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return read;
}

// What it holds at its start (a few MB, or the shadow a sanitized build reserves) and the reader's
// own allowance: nothing of the engine's counts, as nothing of it is here.
bool limit_memory() {
    uint64_t held = 0;
    if (!address_space_bytes(held)) return false;
    const rlimit memory{held + xls_wire::kMemoryBytes, held + xls_wire::kMemoryBytes};
    return ::setrlimit(RLIMIT_AS, &memory) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the standard streams of the process that started it stay open here, and a crash
    // leaves no core file behind.
    ::close_range(3, ~0u, 0);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (!limit_memory()) return xls_wire::kExitUnlimited;
    if (argc != 2) {
        std::fputs("usage: varnoth_xls_reader FILE\n", stderr);
        return xls_wire::kExitUsage;
    }
    try {
        write_first_sheet(argv[1]);
        return 0;
    } catch (const std::bad_alloc&) {
        return xls_wire::kExitOutOfMemory;
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        return xls_wire::kExitFailed;
    }
}
