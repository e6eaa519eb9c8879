// One entity, metric or dimension file of a semantic workspace folder, loaded as the index loads the
// folder (its size bound included), then given the JSON form the index stores.
#include "support/fuzz_input.hpp"
#include "zolan_index/loader/workspace_loader.hpp"

#include <nlohmann/json.hpp>

#include <iterator>

using namespace varnoth;

namespace {

constexpr const char* kFolders[] = {"entities", "metrics", "dimensions"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    for (const char* folder : kFolders) std::filesystem::create_directories(fuzz::scratch_folder() / "semantic" / folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), std::size(kFolders));
    const fuzz::InputFile file(std::string("semantic/") + kFolders[road.pick] + "/record.yaml", road.rest);
    fuzz::read_or_refused([&] { (void)zolan_index::loader::to_json(zolan_index::loader::load_workspace(fuzz::scratch_folder())).dump(); });
    return 0;
}
