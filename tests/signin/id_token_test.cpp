// ID-token verification with keys made at test time: the accepted forms and a table of refusals.
#include "common/crypto.hpp"
#include "fakes/oidc_broker_fake.hpp"
#include "identity/oidc/error_chain.hpp"
#include "identity/oidc/id_token.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace varnoth::oidc {
namespace {

using fakes::SigningKey;

constexpr const char* kIssuer = "https://broker.test/";
constexpr const char* kClient = "client-1";

// One set of keys for the whole file. jwks() publishes rsa and ec but leaves out stranger, whose
// kid equals rsa's: a token signed with it finds a published key and must then fail on the
// signature.
struct Keys {
    SigningKey rsa = fakes::make_rsa_signing_key("rsa-1");
    SigningKey ec = fakes::make_ec_signing_key("ec-1");
    SigningKey stranger = fakes::make_rsa_signing_key("rsa-1");  // same kid, other key
    Json jwks() const { return Json{{"keys", Json::array({rsa.jwk, ec.jwk})}}; }
};

const Keys& keys() {
    // Made once, on first use. Signing and verify() must see the same keys, so fresh ones on each
    // call would make good tokens fail.
    static Keys k;
    return k;
}

// A valid set of claims that each test then spoils in one place. A negative offset puts the expiry
// in the past: claims(-30) expired half a minute ago.
Json claims(std::int64_t exp_offset = 3600) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return Json{{"iss", kIssuer}, {"aud", kClient}, {"sub", "person-1"}, {"exp", now + exp_offset}, {"nonce", "n1"}};
}

Json header(const SigningKey& key) { return Json{{"alg", key.alg}, {"typ", "JWT"}, {"kid", key.kid}}; }

// Checks against the published keys and the real clock, so the expiry offsets given to claims()
// count from the moment of the test.
IdTokenClaims verify(const std::string& token) {
    return verify_id_token(token, keys().jwks(), VerifyRules{kIssuer, kClient, now()});
}

TEST(IdToken, AcceptsRs256AndEs256WithListAudienceAndLeeway) {
    const auto& k = keys();
    Json c = claims();
    c["email"] = "a@example.com";
    c["preferred_username"] = "alice";
    c["given_name"] = "Al";
    auto rs = verify(fakes::sign_jwt(header(k.rsa), c, k.rsa));
    EXPECT_EQ(rs.subject, "person-1");
    EXPECT_EQ(rs.email, "a@example.com");
    EXPECT_EQ(rs.display_name, "alice");  // preferred_username comes before given_name
    EXPECT_EQ(rs.nonce, "n1");

    Json list = claims(-30);  // 30 s past expiry is inside the leeway
    // A list audience is enough if our client is one of its members; the refusals below include a
    // list without it.
    list["aud"] = Json::array({"other", kClient});
    list["nickname"] = "nick";
    // With name null and no preferred_username, the display name comes from nickname.
    list["name"] = nullptr;  // null counts as absent
    auto es = verify(fakes::sign_jwt(header(k.ec), list, k.ec));
    EXPECT_EQ(es.display_name, "nick");
    EXPECT_FALSE(es.email);
}

struct Refusal {
    const char* name;
    // Built only when the case runs, so its expiry is counted from that moment and not from when
    // the table was set up.
    std::function<std::string()> token;
    const char* message;  // outermost
    const char* cause;    // a piece of the cause, or ""
};

TEST(IdToken, RefusalsTable) {
    const auto& k = keys();
    const Refusal cases[] = {
        {"wrong signature", [&] { return fakes::sign_jwt(header(k.rsa), claims(), k.stranger); },
         "id_token verification failed", "signature does not verify"},
        {"tampered payload",
         [&] {
             // Keeps the header and signature of a good token and swaps only the middle part. The
             // new claims are well formed, so the signature is what must give the change away.
             std::string good = fakes::sign_jwt(header(k.rsa), claims(), k.rsa);
             Json evil = claims();
             evil["sub"] = "admin";
             auto dot1 = good.find('.'), dot2 = good.rfind('.');
             // The first substr keeps the dot after the header, and the last one starts with the
             // dot before the signature, so the result still has three parts.
             return good.substr(0, dot1 + 1) + crypto::base64url_encode(evil.dump()) + good.substr(dot2);
         },
         "id_token verification failed", "signature does not verify"},
        {"wrong issuer",
         [&] {
             Json c = claims();
             // Issuers are compared exactly, so one missing slash is enough for a refusal.
             c["iss"] = "https://broker.test";  // without the trailing "/"
             return fakes::sign_jwt(header(k.rsa), c, k.rsa);
         },
         "id_token verification failed", "issuer"},
        {"wrong audience",
         [&] {
             Json c = claims();
             c["aud"] = Json::array({"someone-else"});
             return fakes::sign_jwt(header(k.rsa), c, k.rsa);
         },
         "id_token verification failed", "audience"},
        {"expired", [&] { return fakes::sign_jwt(header(k.ec), claims(-90), k.ec); }, "id_token verification failed",
         "expired"},
        {"no expiry",
         [&] {
             // A token without an expiry must be refused, not taken as one that never expires.
             Json c = claims();
             c.erase("exp");
             return fakes::sign_jwt(header(k.rsa), c, k.rsa);
         },
         "id_token verification failed", "expiry"},
        {"alg none",
         [&] { return fakes::unsigned_jwt(Json{{"alg", "none"}, {"kid", "rsa-1"}}, claims(), ""); },
         "id_token verification failed", "not accepted"},
        {"HS256 keyed with the public key",
         [&] {
             // The MAC is computed correctly with the public key's text as the secret. A verifier
             // that let the token's header choose the algorithm would find it valid, so the
             // refusal has to come from the algorithm itself.
             Json h{{"alg", "HS256"}, {"kid", "rsa-1"}};
             std::string input = crypto::base64url_encode(h.dump()) + "." + crypto::base64url_encode(claims().dump());
             return input + "." + crypto::base64url_encode(crypto::hmac_sha256(k.rsa.public_pem, input));
         },
         "id_token verification failed", "not accepted"},
        {"RS256 header on the EC key",
         [&] { return fakes::sign_jwt(Json{{"alg", "RS256"}, {"kid", "ec-1"}}, claims(), k.rsa); },
         "id_token verification failed", "RS256"},
        {"unknown kid",
         [&] {
             // The signature is made with a published key, but the header names a kid that the set
             // lacks. The lookup fails with its own outermost message instead of the general one.
             Json h = header(k.rsa);
             h["kid"] = "rotated-away";
             return fakes::sign_jwt(h, claims(), k.rsa);
         },
         "no JWK matching kid 'rotated-away' in JWKS", ""},
        {"no kid", [&] { return fakes::sign_jwt(Json{{"alg", "RS256"}}, claims(), k.rsa); },
         "id_token header missing 'kid'", ""},
        {"subject not a string",
         [&] {
             Json c = claims();
             // A number is not converted to text; the subject must already be a string.
             c["sub"] = 42;
             return fakes::sign_jwt(header(k.rsa), c, k.rsa);
         },
         "id_token verification failed", "sub"},
        {"not a JWS", [] { return std::string("abc.def"); }, "id_token verification failed", "compact"},
    };
    for (const auto& c : cases) {
        try {
            // ADD_FAILURE does not throw, so an accepted token is reported and the remaining cases
            // still run.
            verify(c.token());
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            // The outermost message says which step failed; the joined chain must also hold the
            // reason, so that a token refused on other grounds does not pass the case.
            EXPECT_NE(join_error_chain(e, ": ").find(c.cause), std::string::npos)
                << c.name << ": " << join_error_chain(e, ": ");
        }
    }
}

}  // namespace
}  // namespace varnoth::oidc
