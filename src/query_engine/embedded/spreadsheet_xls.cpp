// xls (BIFF) through FreeXL, which hands dates and times over as ISO text. FreeXL crashes on some
// damaged files, so it runs in a program of its own (xls_reader_main.cpp), started afresh for
// each file: a fork of this process would carry over whatever lock another thread held at that
// moment (iconv's, which FreeXL takes) and copy its memory.
#include "common/child_process.hpp"
#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/embedded/spreadsheet_xls_wire.hpp"

#include <unistd.h>

#include <cstring>

namespace varnoth::embedded {
namespace {

// Beside the running program, where the build puts it next to the app; else where it was built,
// for the tests and benchmarks that run from their own folders.
std::string reader_program() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = self.parent_path() / xls_wire::kProgramName;
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return VARNOTH_XLS_READER;
}

std::string signal_text(int signal) {
    const char* name = ::sigdescr_np(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

// The largest sheet FreeXL opens takes about 12 s here; a minute leaves room for it. The answer
// cannot pass what the sheet's budget lets the program send.
constexpr std::chrono::seconds kDeadline{60};
constexpr uint64_t kAnswerCap = kMaxSheetCells * xls_wire::kCellHead + kMaxSheetTextBytes;

std::string read_with_program(const std::filesystem::path& path) {
    ChildOutcome outcome;
    try {
        outcome = run_child(reader_program(), {path.string()}, {}, {kDeadline, kAnswerCap});
    } catch (const Error& e) {
        throw Error(std::string("Excel error: the xls reader could not start: ") + e.what());
    }
    const std::string what = "Excel error: reading this file";
    if (outcome.timed_out) throw Error(what + " did not finish within " + std::to_string(kDeadline.count()) + " s");
    if (outcome.end_signal) throw Error(what + " stopped by " + signal_text(*outcome.end_signal));
    const int code = outcome.exit_code.value_or(-1);
    if (code == xls_wire::kExitFailed && !outcome.err.empty()) throw Error(outcome.err);
    if (code == xls_wire::kExitOutOfMemory)
        throw Error(what + " needed more than its " + std::to_string(xls_wire::kMemoryBytes >> 20) + " MiB of memory");
    if (code == xls_wire::kExitUnlimited) throw Error(what + " could not be given a memory limit");
    if (code != 0) throw Error(what + " ended with exit code " + std::to_string(code));
    if (outcome.out_truncated)
        throw Error(what + " answered more than the " + std::to_string(kAnswerCap) + " bytes it may");
    return std::move(outcome.out);
}

// The cells as the program sent them, checked again against the sheet's limits as they are listed.
class XlsSheet final : public SheetReader {
public:
    explicit XlsSheet(const std::filesystem::path& path) : answer_(read_with_program(path)) {}

    void list(SheetCells& cells) override {
        std::string_view rest = answer_;
        CellRecordHead head{};
        std::string_view text;
        while (xls_wire::take_cell(rest, head, text)) cells.add(head.row, head.column, text);
    }

private:
    std::string answer_;
};

}  // namespace

std::unique_ptr<SheetReader> open_xls_first_sheet(const std::filesystem::path& path) {
    return std::make_unique<XlsSheet>(path);
}

}  // namespace varnoth::embedded
