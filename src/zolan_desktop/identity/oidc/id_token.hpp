// ID-token verification against the broker's key set. Only the asymmetric algorithms of the
// allow-list are accepted, whatever the token's header says ("none" and HMAC never are), and the
// key must be of the algorithm's type.
#pragma once
#include "common/json.hpp"
#include "identity/oidc/oidc_config.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::oidc {

// The header of a compact JWS alone, nothing verified; the payload and signature are left for the
// verification. Throws Error on malformed input.
Json decode_jwt_header(std::string_view token);

// The token header's key id; Error "id_token header missing 'kid'" when absent.
std::string id_token_kid(const Json& header);

struct IdTokenClaims {
    std::string subject;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
    std::optional<std::string> nonce;
};

struct VerifyRules {
    std::string issuer;
    std::string client_id;
    TimePoint now;
    std::chrono::seconds leeway{60};
};

// Finds the key, makes the verification key from it, checks the signature, iss, aud and exp, and
// reads the claims. Errors: "id_token header missing 'kid'", "no JWK matching kid '{}' in JWKS",
// "constructing decoding key from JWK" or "id_token verification failed", the last two with the
// reason as cause.
IdTokenClaims verify_id_token(std::string_view token, const Json& jwks, const VerifyRules& rules);

}  // namespace varnoth::oidc
