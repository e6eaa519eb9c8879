// An S3 bucket listing (ListObjectsV2 XML) as the store reads it page by page: every page is the
// input, so a truncated one asks again and must stop on the token it already had.
#include "query_engine/storage/s3_store.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Peer peer;
    static const storage::ObjectStoreHandle store = storage::build_s3_object_store(
        {"bucket", "us-east-1", "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", peer.url("")});
    peer.answer("/bucket", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] {
        size_t listed = 0;
        store->list(
            "", [&](const storage::ObjectInfo&) { return ++listed < 100000 ? storage::Listed::kept : storage::Listed::stop; });
    });
    return 0;
}
