// The answers sign-in reads from the identity broker: the discovery document and the key set (over
// HTTP, as fetched), the ID token checked against the key set, and the token endpoint's answer.
// The first byte picks the answer.
#include "fakes/oidc_broker_fake.hpp"
#include "common/json_describe.hpp"
#include "identity/oidc/broker_client.hpp"
#include "identity/oidc/id_token.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;

namespace {

const char* const kIssuer = "https://broker.example/";
const char* const kClient = "client-1";

struct Broker {
    fakes::SigningKey rsa = fakes::make_rsa_signing_key("rsa-1");
    fakes::SigningKey ec = fakes::make_ec_signing_key("ec-1");
    Json jwks = {{"keys", Json::array({rsa.jwk, ec.jwk})}};
    oidc::VerifyRules rules{kIssuer, kClient, oidc::TimePoint(std::chrono::seconds(1700000000))};
    Json claims = {{"iss", kIssuer}, {"aud", kClient}, {"sub", "user-1"}, {"iat", 1700000000}, {"exp", 1700003600}};
    std::string token = fakes::sign_jwt({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "rsa-1"}}, claims, rsa);
    fuzz::Peer peer;
};

Broker& broker() {
    static Broker b;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Broker& b = broker();
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 5);
    fuzz::read_or_refused([&] {
        switch (road.pick) {
            case 0:  // the discovery document, whose issuer must be the peer's own
                b.peer.answer("/.well-known/openid-configuration", road.rest);
                (void)oidc::discover(b.peer.url("/"), {});
                break;
            case 1:  // a key set, then a sound token checked against it
                b.peer.answer("/jwks", road.rest);
                (void)oidc::verify_id_token(b.token, oidc::fetch_sign_in_jwks(b.peer.url("/jwks"), {}), b.rules);
                break;
            case 2:  // an ID token as received
                (void)oidc::verify_id_token(road.rest, b.jwks, b.rules);
                break;
            case 3: {  // a header and claims (JSON, NUL between), signed by a key of the set
                const size_t nul = road.rest.find('\0');
                if (nul == std::string_view::npos) break;
                const Json header = parse_json_or_discarded(road.rest.substr(0, nul));
                const Json claims = parse_json_or_discarded(road.rest.substr(nul + 1));
                if (!header.is_object() || !claims.is_object()) break;
                const bool ec = header.value("alg", Json()) == "ES256";
                (void)oidc::verify_id_token(fakes::sign_jwt(header, claims, ec ? b.ec : b.rsa), b.jwks, b.rules);
                break;
            }
            default:  // the token endpoint's answer
                (void)oidc::parse_token_response(road.rest, size % 2 == 0);
                break;
        }
    });
    return 0;
}
