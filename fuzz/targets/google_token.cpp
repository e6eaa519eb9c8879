// A Google token endpoint's answer as the token sources read it: the first byte picks the source
// (the metadata server of a Google Cloud machine, or the token endpoint exchanging an authorized
// user's refresh token); the rest is the answer ("HTTP nnn\n" before it gives its status). A token
// read is never empty and never outlives the century its lifetime is bounded by.
#include "query_engine/google/google_auth.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

#include <chrono>

using namespace varnoth;

namespace {

struct Sources {
    fuzz::Peer peer;
    google::AuthEndpoints endpoints = [this] {
        google::AuthEndpoints e;
        e.token_uri = peer.url("/token");
        e.timeout = std::chrono::milliseconds(2000);
        e.metadata_timeout = std::chrono::milliseconds(2000);
        return e;
    }();
    std::unique_ptr<google::TokenSource> metadata =
        google::metadata_server_source(peer.authority(), std::string(google::kBigQueryScope), endpoints);
    std::unique_ptr<google::TokenSource> refresh =
        google::authorized_user_source({"client-1", "client-secret", "refresh-1"}, endpoints);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sources s;
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 2);
    const fuzz::PeerAnswer answer = fuzz::split_answers(road.rest, 1).front();
    s.peer.clear();
    s.peer.answers(road.pick == 0 ? "/computeMetadata/v1/instance/service-accounts/default/token" : "/token", {answer});
    fuzz::read_or_refused([&] {
        const auto before = std::chrono::steady_clock::now();
        const google::AccessToken token = (road.pick == 0 ? s.metadata : s.refresh)->fetch({}, std::nullopt);
        fuzz::expect(!token.value.empty(), "a token read is not empty");
        fuzz::expect(token.expires_at >= before && token.expires_at - before <= std::chrono::hours(24 * 366 * 101),
                     "a token's lifetime is within the bound");
    });
    return 0;
}
