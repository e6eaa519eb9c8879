// An Iceberg table's metadata JSON, read for its snapshots and its current snapshot.
#include "query_engine/lakehouse/iceberg_metadata.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;
using namespace varnoth::lakehouse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    fuzz::read_or_refused([&] { (void)parse_iceberg_snapshot_refs(text); });
    fuzz::read_or_refused([&] { (void)parse_iceberg_metadata_json(text); });
    fuzz::read_or_refused([&] { (void)parse_iceberg_current_snapshot_id(text); });
    return 0;
}
