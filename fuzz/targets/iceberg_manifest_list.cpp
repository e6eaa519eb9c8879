// An Iceberg manifest list (an Avro container), decoded into the manifests of a snapshot.
#include "query_engine/lakehouse/iceberg_manifest.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::read_or_refused([&] { (void)lakehouse::parse_manifest_list_avro(fuzz::as_text(data, size)); });
    return 0;
}
