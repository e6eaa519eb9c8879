#include "identity/oidc/id_token.hpp"

#include "common/crypto.hpp"
#include "identity/oidc/error_chain.hpp"

#include <array>

namespace varnoth::oidc {

namespace {

constexpr std::array<std::string_view, 2> kAllowedAlgorithms{"RS256", "ES256"};

Json parse_json_part(std::string_view part, const char* what) {
    std::string text = with_context(std::string("could not decode id_token ") + what,
                                    [&] { return crypto::base64_decode(part); });
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) throw Error(std::string("id_token ") + what + " is not a JSON object");
    return value;
}

// A claim that must be a string when present; null counts as absent.
std::optional<std::string> string_claim(const Json& claims, const char* name) {
    auto it = claims.find(name);
    if (it == claims.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw Error(std::string("claim '") + name + "' is not a string");
    return it->get<std::string>();
}

const Json& find_key(const Json& jwks, const std::string& kid) {
    if (jwks.is_object() && jwks.contains("keys") && jwks["keys"].is_array())
        for (const auto& key : jwks["keys"])
            if (key.is_object() && key.value("kid", Json()).is_string() && key["kid"] == kid) return key;
    throw Error("no JWK matching kid '" + kid + "' in JWKS");
}

std::string member(const Json& key, const char* name) {
    auto it = key.find(name);
    if (it == key.end() || !it->is_string()) throw Error(std::string("JWK has no '") + name + "' member");
    return it->get<std::string>();
}

void check_signature(const JwtParts& token, const std::string& alg, const Json& key) {
    // The key decides as much as the header: its own alg and use, when given, must agree.
    if (key.contains("alg") && key["alg"] != alg) throw Error("JWK is for algorithm " + key["alg"].dump() + ", not " + alg);
    if (key.contains("use") && key["use"] != "sig") throw Error("JWK is not a signing key");
    bool good = false;
    if (alg == "RS256") {
        if (key.value("kty", "") != "RSA") throw Error("JWK type does not suit RS256");
        auto pem = with_context("constructing decoding key from JWK",
                                [&] { return crypto::rsa_public_pem_from_jwk(member(key, "n"), member(key, "e")); });
        good = crypto::verify_rs256(pem, token.signing_input, token.signature);
    } else {
        if (key.value("kty", "") != "EC" || key.value("crv", "") != "P-256") throw Error("JWK type does not suit ES256");
        auto pem = with_context("constructing decoding key from JWK",
                                [&] { return crypto::ec_p256_public_pem_from_jwk(member(key, "x"), member(key, "y")); });
        good = crypto::verify_es256(pem, token.signing_input, token.signature);
    }
    if (!good) throw Error("signature does not verify");
}

bool audience_holds(const Json& aud, const std::string& client_id) {
    if (aud.is_string()) return aud == client_id;
    if (aud.is_array())
        for (const auto& a : aud)
            if (a.is_string() && a == client_id) return true;
    return false;
}

void check_claims(const Json& claims, const VerifyRules& rules) {
    if (!claims.contains("iss") || !claims["iss"].is_string() || claims["iss"] != rules.issuer)
        throw Error("issuer does not match " + rules.issuer);
    if (!claims.contains("aud") || !audience_holds(claims["aud"], rules.client_id))
        throw Error("audience does not include the client id");
    if (!claims.contains("exp") || !claims["exp"].is_number()) throw Error("token has no expiry");
    const double exp = claims["exp"].get<double>();
    const double now = std::chrono::duration<double>(rules.now.time_since_epoch()).count();
    if (exp < now - static_cast<double>(rules.leeway.count())) throw Error("token has expired");
}

}  // namespace

JwtParts decode_jwt(std::string_view token) {
    auto first = token.find('.');
    auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        throw Error("id_token is not a compact JWS");
    JwtParts parts;
    parts.header = parse_json_part(token.substr(0, first), "header");
    parts.payload = parse_json_part(token.substr(first + 1, second - first - 1), "payload");
    parts.signing_input = std::string(token.substr(0, second));
    parts.signature = with_context("could not decode id_token signature",
                                   [&] { return crypto::base64_decode(token.substr(second + 1)); });
    return parts;
}

std::string id_token_kid(const JwtParts& token) {
    auto it = token.header.find("kid");
    if (it == token.header.end() || !it->is_string()) throw Error("id_token header missing 'kid'");
    return it->get<std::string>();
}

IdTokenClaims verify_id_token(std::string_view token, const Json& jwks, const VerifyRules& rules) {
    JwtParts parts = with_context("id_token verification failed", [&] { return decode_jwt(token); });
    const std::string kid = id_token_kid(parts);
    const Json& key = find_key(jwks, kid);
    return with_context("id_token verification failed", [&] {
        const Json alg = parts.header.value("alg", Json());
        bool allowed = false;
        for (auto a : kAllowedAlgorithms) allowed = allowed || (alg.is_string() && alg == a);
        if (!allowed) throw Error("algorithm " + alg.dump() + " is not accepted");
        check_signature(parts, alg.get<std::string>(), key);
        check_claims(parts.payload, rules);

        IdTokenClaims claims;
        auto sub = string_claim(parts.payload, "sub");
        if (!sub) throw Error("token has no subject");
        claims.subject = *sub;
        claims.email = string_claim(parts.payload, "email");
        for (const char* name : {"name", "preferred_username", "given_name", "nickname"}) {
            if (auto value = string_claim(parts.payload, name); value && !claims.display_name) claims.display_name = value;
        }
        claims.nonce = string_claim(parts.payload, "nonce");
        return claims;
    });
}

}  // namespace varnoth::oidc
