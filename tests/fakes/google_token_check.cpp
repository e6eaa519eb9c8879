#include "fakes/google_token_check.hpp"

#include "common/crypto.hpp"
#include "common/time.hpp"

namespace varnoth::fakes {

std::optional<std::string> refuse_assertion(const std::string& assertion,
                                            const std::map<std::string, TestServiceAccount>& accounts,
                                            const std::string& audience, const std::string& scope) {
    const size_t a = assertion.find('.'), b = assertion.rfind('.');
    if (a == std::string::npos || a == b) return "Malformed assertion";
    FakeJson header, claims;
    std::string signature;
    try {
        header = FakeJson::parse(crypto::base64_decode(assertion.substr(0, a)));
        claims = FakeJson::parse(crypto::base64_decode(assertion.substr(a + 1, b - a - 1)));
        signature = crypto::base64_decode(assertion.substr(b + 1));
    } catch (const std::exception&) {
        return "Malformed assertion";
    }
    if (header.value("alg", "") != "RS256") return "Assertion is not RS256";
    const auto account = accounts.find(claims.value("iss", ""));
    if (account == accounts.end()) return "Unknown issuer";
    if (!crypto::verify_rs256(account->second.public_key_pem, assertion.substr(0, b), signature))
        return "Invalid JWT Signature.";
    if (claims.value("aud", "") != audience) return "Wrong audience";
    if (claims.value("scope", "") != scope) return "Wrong scope";
    const int64_t now = time::now_unix_secs();
    const int64_t iat = claims.value("iat", int64_t{0}), exp = claims.value("exp", int64_t{0});
    if (iat > now + 60 || exp <= now || exp - iat > 3600) return "Invalid JWT: bad iat or exp";
    return std::nullopt;
}

}  // namespace varnoth::fakes
