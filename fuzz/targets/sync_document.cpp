// The sync snapshot document a pull reads from the remote origin, and the records a conflict keeps.
// What the reader accepts, the writer prints, and that text reads back to the same print.
#include "sync/snapshot_document.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

namespace {

template <class Read, class Write>
void read_back(std::string_view text, Read read, Write write) {
    fuzz::read_or_refused([&] {
        const std::string printed = write(read(text));
        fuzz::expect(write(read(printed)) == printed, "a written document reads back as written");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 6);
    switch (road.pick) {
        case 0: read_back(road.rest, sync::read_snapshot_document, sync::write_snapshot_document); break;
        case 1: read_back(road.rest, sync::read_dataset_record, sync::write_dataset_record); break;
        case 2: read_back(road.rest, sync::read_asset_record, sync::write_asset_record); break;
        case 3: read_back(road.rest, sync::read_pipeline_spec_record, sync::write_pipeline_spec_record); break;
        case 4: read_back(road.rest, sync::read_dq_rule_record, sync::write_dq_rule_record); break;
        default: read_back(road.rest, sync::read_model_record, sync::write_model_record); break;
    }
    return 0;
}
