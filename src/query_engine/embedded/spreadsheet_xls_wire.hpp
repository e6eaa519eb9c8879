// What the xls reader's program (xls_reader_main.cpp) and the engine say to each other. The
// program is started as `varnoth_xls_reader FILE`, writes the cells of the first sheet to its
// standard output and ends with 0 or one of the codes below.
#pragma once
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet_cells.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace varnoth::embedded::xls_wire {

constexpr const char* kProgramName = "varnoth_xls_reader";

// The address space the program may map beyond what it holds at its start, set by itself. The
// largest sheet FreeXL opens (16,777,216 cells) takes some 270 MB; a fresh program holds a few MB.
constexpr uint64_t kMemoryBytes = uint64_t{1} << 30;

constexpr int kExitFailed = 1;  // the reason is on standard error, as the reader gave it
constexpr int kExitUsage = 2;
constexpr int kExitOutOfMemory = 3;
constexpr int kExitUnlimited = 4;  // its memory limit could not be set

// The answer is a run of cell records (spreadsheet_cells.hpp).
constexpr std::size_t kCellHead = sizeof(CellRecordHead);

// Takes the next cell off the front of `answer`; false once it is empty.
inline bool take_cell(std::string_view& answer, CellRecordHead& head, std::string_view& text) {
    if (answer.empty()) return false;
    if (answer.size() < kCellHead) throw Error("Excel error: the xls reader's answer is cut short");
    std::memcpy(&head, answer.data(), kCellHead);
    answer.remove_prefix(kCellHead);
    if (answer.size() < head.size) throw Error("Excel error: the xls reader's answer is cut short");
    text = answer.substr(0, head.size);
    answer.remove_prefix(head.size);
    return true;
}

}  // namespace varnoth::embedded::xls_wire
