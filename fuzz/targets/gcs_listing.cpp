// A Google Cloud Storage object listing (JSON pages) as the store reads it: every page is the input,
// so a page with a next token asks again and must stop on the token it already had. The access token
// comes from a metadata server on the same peer.
#include "query_engine/storage/gcs_store.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

using namespace varnoth;

namespace {

storage::ObjectStoreHandle make_store(const fuzz::Peer& peer) {
    storage::GcsAuth auth;
    const std::string metadata_host = peer.url("").substr(std::string("http://").size());
    auth.env.var = [metadata_host](const std::string& name) -> std::optional<std::string> {
        if (name == "GCE_METADATA_HOST") return metadata_host;
        return std::nullopt;
    };
    auth.env.read_file = [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; };
    return storage::build_gcs_object_store({"bucket", "", peer.url("")}, {}, auth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Peer peer;
    static const storage::ObjectStoreHandle store = [] {
        peer.answer("/computeMetadata/v1/instance/service-accounts/default/token",
                    R"({"access_token":"ya29.fuzz","expires_in":3600,"token_type":"Bearer"})");
        return make_store(peer);
    }();
    peer.answer("/storage/v1/b/bucket/o", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] {
        size_t listed = 0;
        store->list(
            "", [&](const storage::ObjectInfo&) { return ++listed < 100000 ? storage::Listed::kept : storage::Listed::stop; });
    });
    return 0;
}
