// An Iceberg manifest (an Avro container), decoded into the data and delete files it tracks.
#include "query_engine/lakehouse/iceberg_manifest.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::read_or_refused([&] { (void)lakehouse::parse_manifest_avro(fuzz::as_text(data, size)); });
    return 0;
}
