// Opening knowledge.db: a fresh file (every table, index and seed created) and the re-opening
// of an existing one (every statement finds its work done). Prints the median of several runs.
#include "memory/knowledge_base.hpp"
#include "support/timing.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

using varnoth::bench::median;
using varnoth::bench::time_ms;

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "kb-open-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    fs::path root = tmpl;

    constexpr int kCreateRuns = 5;
    constexpr int kReopenRuns = 15;
    std::vector<double> create, reopen;
    for (int i = 0; i < kCreateRuns; ++i) {
        fs::path file = root / ("create-" + std::to_string(i)) / "knowledge.db";
        create.push_back(time_ms([&] { varnoth::KnowledgeBase::init(file); }));
    }
    fs::path file = root / "create-0" / "knowledge.db";
    for (int i = 0; i < kReopenRuns; ++i) reopen.push_back(time_ms([&] { varnoth::KnowledgeBase::init(file); }));

    std::printf("RESULT kb_create_ms %.1f ms\n", median(create));
    std::printf("RESULT kb_reopen_ms %.1f ms\n", median(reopen));
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
