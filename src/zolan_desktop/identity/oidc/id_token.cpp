/*
 * Verifies an ID token in two passes. The first decodes only the header, whose key id selects one
 * key from the set; the second decodes the whole token and checks algorithm, signature and claims
 * in that order. Claims are handed out only once all of these have passed. The token is split into
 * views of the caller's text, so that text must outlive the call.
 */
#include "identity/oidc/id_token.hpp"

#include "common/crypto.hpp"
#include "common/json_describe.hpp"
#include "identity/oidc/error_chain.hpp"

#include <array>

namespace varnoth::oidc {

namespace {

constexpr std::array<std::string_view, 2> kAllowedAlgorithms{"RS256", "ES256"};

// The signature covers the encoded text, so signing_input keeps the received characters; writing
// the parsed JSON out again could change spacing or key order and break the check.
struct JwtParts {
    Json header;
    Json payload;
    std::string signing_input;  // header.payload as received
    std::string signature;      // decoded bytes
};

// Bad base64url carries the decoder's error as its cause, while text that decodes but is no JSON
// object gives a plain Error.
Json parse_json_part(std::string_view part, const char* what) {
    std::string text = with_context(std::string("id_token ") + what + " is not base64url",
                                    [&] { return crypto::base64_decode(part); });
    Json value = parse_json_or_discarded(text);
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

// Returns a reference into `jwks`, which must stay alive while the key is in use. The first key
// with an equal string kid wins; entries that are no objects or have no string kid are passed
// over.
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

// Missing and non-string members both give an empty string, which matches no supported type or
// curve and so ends in the caller's error.
std::string optional_member(const Json& key, const char* name) {
    auto it = key.find(name);
    return it != key.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The public key one JWK describes, by its own type; which algorithm it may check is the
// verification's question.
struct VerificationKey {
    std::string type;  // "RSA" or "EC"
    std::string pem;
};

// The PEM is built from the members that belong to the key's type: n and e for RSA, x and y for
// EC. Other types and other curves throw.
VerificationKey verification_key(const Json& key) {
    const std::string type = optional_member(key, "kty");
    if (type == "RSA") return {type, crypto::rsa_public_pem_from_jwk(member(key, "n"), member(key, "e"))};
    if (type == "EC") {
        if (optional_member(key, "crv") != "P-256") throw Error("JWK curve is not P-256");
        return {type, crypto::ec_p256_public_pem_from_jwk(member(key, "x"), member(key, "y"))};
    }
    throw Error("JWK key type '" + type + "' is not supported");
}

void check_signature(const JwtParts& token, const std::string& alg, const Json& jwk, const VerificationKey& key) {
    // The key decides as much as the header: its own alg and use, when given, must agree.
    if (jwk.contains("alg") && jwk["alg"] != alg) throw Error("JWK is for algorithm " + jwk["alg"].dump() + ", not " + alg);
    // Compared as JSON, so a `use` of another type than string also counts as a mismatch.
    if (jwk.contains("use") && jwk["use"] != "sig") throw Error("JWK is not a signing key");
    // The caller has already held alg to the allow-list, so anything other than RS256 is ES256
    // here.
    const bool rsa = alg == "RS256";
    // Without this test a token could have its signature checked with a key of the wrong type for
    // its algorithm.
    if (key.type != (rsa ? "RSA" : "EC")) throw Error("JWK type does not suit " + alg);
    const bool good = rsa ? crypto::verify_rs256(key.pem, token.signing_input, token.signature)
                          : crypto::verify_es256(key.pem, token.signing_input, token.signature);
    if (!good) throw Error("signature does not verify");
}

// The audience may be one string or an array; in an array a single match is enough and non-string
// entries are skipped. Other JSON types hold no audience.
bool audience_holds(const Json& aud, const std::string& client_id) {
    if (aud.is_string()) return aud == client_id;
    if (aud.is_array())
        for (const auto& a : aud)
            if (a.is_string() && a == client_id) return true;
    return false;
}

// Expects claims from a token whose signature was already checked. A missing claim fails just like
// a wrong one.
void check_claims(const Json& claims, const VerifyRules& rules) {
    if (!claims.contains("iss") || !claims["iss"].is_string() || claims["iss"] != rules.issuer)
        throw Error("issuer does not match " + rules.issuer);
    if (!claims.contains("aud") || !audience_holds(claims["aud"], rules.client_id))
        throw Error("audience does not include the client id");
    if (!claims.contains("exp") || !claims["exp"].is_number()) throw Error("token has no expiry");
    // Read as double because the expiry may carry a fraction of a second.
    const double exp = claims["exp"].get<double>();
    const double now = std::chrono::duration<double>(rules.now.time_since_epoch()).count();
    // With a leeway of 60 and exp 1000, the token still passes at 1060 (1000 < 1000 is false) and
    // fails at 1061.
    if (exp < now - static_cast<double>(rules.leeway.count())) throw Error("token has expired");
}

struct Segments {
    std::string_view header, payload, signature;
};

// Requires exactly two dots. For "a.b.c" the dots are at 1 and 3, giving "a", "b" (one character
// from 2) and "c". The parts may still be empty; decoding them is the caller's step.
Segments split_jws(std::string_view token) {
    auto first = token.find('.');
    auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        throw Error("id_token is not a compact JWS");
    return {token.substr(0, first), token.substr(first + 1, second - first - 1), token.substr(second + 1)};
}

// Splits and decodes a compact JWS; nothing is verified.
JwtParts decode_jwt(std::string_view token) {
    const Segments segments = split_jws(token);
    JwtParts parts;
    parts.header = parse_json_part(segments.header, "header");
    parts.payload = parse_json_part(segments.payload, "payload");
    // Header length, one dot and payload length: "a.b.c" gives 1 + 1 + 1 = 3 characters, "a.b".
    parts.signing_input = std::string(token.substr(0, segments.header.size() + 1 + segments.payload.size()));
    parts.signature =
        with_context("id_token signature is not base64url", [&] { return crypto::base64_decode(segments.signature); });
    return parts;
}

}  // namespace

Json decode_jwt_header(std::string_view token) { return parse_json_part(split_jws(token).header, "header"); }

std::string id_token_kid(const Json& header) {
    auto it = header.find("kid");
    if (it == header.end() || !it->is_string()) throw Error("id_token header missing 'kid'");
    return it->get<std::string>();
}

// Key id and key lookup run outside with_context, so their own messages stay outermost; the other
// steps are wrapped.
IdTokenClaims verify_id_token(std::string_view token, const Json& jwks, const VerifyRules& rules) {
    const Json header = with_context("id_token verification failed", [&] { return decode_jwt_header(token); });
    const Json& jwk = find_key(jwks, id_token_kid(header));
    const VerificationKey key = with_context("constructing decoding key from JWK", [&] { return verification_key(jwk); });
    return with_context("id_token verification failed", [&] {
        const JwtParts parts = decode_jwt(token);
        // A missing alg becomes null, which fails the string test below and is reported as "null".
        const Json alg = parts.header.value("alg", Json());
        bool allowed = false;
        for (auto a : kAllowedAlgorithms) allowed = allowed || (alg.is_string() && alg == a);
        if (!allowed) throw Error("algorithm " + alg.dump() + " is not accepted");
        check_signature(parts, alg.get<std::string>(), jwk, key);
        check_claims(parts.payload, rules);

        IdTokenClaims claims;
        auto sub = string_claim(parts.payload, "sub");
        if (!sub) throw Error("token has no subject");
        claims.subject = *sub;
        claims.email = string_claim(parts.payload, "email");
        // The first claim present in this order becomes the display name. Later ones are still
        // read, so a non-string nickname throws even when "name" was found.
        for (const char* name : {"name", "preferred_username", "given_name", "nickname"}) {
            if (auto value = string_claim(parts.payload, name); value && !claims.display_name) claims.display_name = value;
        }
        // Passed on without being compared; the rules hold no expected nonce.
        claims.nonce = string_claim(parts.payload, "nonce");
        return claims;
    });
}

}  // namespace varnoth::oidc
