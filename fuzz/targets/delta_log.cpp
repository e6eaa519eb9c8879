// A local Delta table's transaction log: the input is up to three JSON commits (versions 0, 1, 2)
// separated by NUL bytes, read as the snapshot list, the replay of the newest version, a diff and
// the data-file paths do.
#include "query_engine/lakehouse/delta_log.hpp"
#include "support/fuzz_input.hpp"

#include <memory>
#include <vector>

using namespace varnoth;
using namespace varnoth::lakehouse;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::create_directories(fuzz::scratch_folder() / "table" / "_delta_log");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::as_text(data, size);
    std::vector<std::unique_ptr<fuzz::InputFile>> commits;
    for (int version = 0; version < 3 && (version == 0 || !input.empty()); ++version) {
        const size_t nul = input.find('\0');
        const std::string name = "table/_delta_log/" + std::string(19, '0') + std::to_string(version) + ".json";
        commits.push_back(std::make_unique<fuzz::InputFile>(name, input.substr(0, nul)));
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    const std::filesystem::path root = fuzz::scratch_folder() / "table";
    fuzz::read_or_refused([&] { (void)list_delta_snapshots(root); });
    fuzz::read_or_refused([&] {
        const int64_t latest = latest_delta_version(root);
        const DeltaReplayState state = replay_delta_to_version(root, latest);
        for (const std::string& file : state.live_files)
            fuzz::read_or_refused([&] {
                const std::filesystem::path path = resolve_table_path(root, file);
                fuzz::expect(path.lexically_normal().string().starts_with(root.string()), "a data file stays in the table");
            });
        (void)diff_delta_snapshots(root, "0", std::to_string(latest));
    });
    return 0;
}
