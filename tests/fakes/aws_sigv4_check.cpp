/*
 * Decides whether a received request carries a valid AWS signature, by rebuilding the signing
 * input from what arrived and comparing signatures. Cheaper checks come first: header form, key,
 * scope, time, signed header names, session token and body hash. The first one that fails supplies
 * the returned reason, so a wrong region is reported as such and not as a signature mismatch.
 * Nothing is kept between calls; the caller passes in the clock.
 */
#include "fakes/aws_sigv4_check.hpp"

#include "common/crypto.hpp"
#include "query_engine/storage/sigv4.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <regex>
#include <sstream>
#include <vector>

namespace varnoth::fakes {

namespace {

// Reads the time as UTC: "19700102T000000Z" gives 86400. The length of 16 is checked as well
// because get_time stops once its format is satisfied and would let trailing text pass.
std::optional<std::int64_t> amz_date_to_unix(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y%m%dT%H%M%SZ");
    if (in.fail() || text.size() != 16) return std::nullopt;
    return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace

std::optional<std::string> refuse_sigv4(const httplib::Request& request, const AwsTestKeys& keys,
                                        const std::string& region, const std::string& service,
                                        std::int64_t now_unix_ms) {
    static const std::regex pattern(
        R"(AWS4-HMAC-SHA256 Credential=([^/]*)/(\d{8})/([^/]*)/([^/]*)/aws4_request, SignedHeaders=([^,]*), Signature=([0-9a-f]{64}))");
    const std::string authorization = request.get_header_value("Authorization");
    std::smatch m;
    // A missing header reads as "" and is refused here too. The groups used below are 1 key id, 2
    // date, 3 region, 4 service, 5 signed header names and 6 signature.
    if (!std::regex_match(authorization, m, pattern)) return "Authorization header is not a SigV4 signature";
    if (m[1] != keys.access_key_id) return "The security token included in the request is invalid (unknown key)";
    if (m[3] != region) return "Credential should be scoped to a valid region";
    if (m[4] != service) return "Credential should be scoped to correct service";

    const std::string amz_date = request.get_header_value("x-amz-date");
    auto signed_at = amz_date_to_unix(amz_date);
    if (!signed_at) return "x-amz-date is missing or malformed";
    if (amz_date.substr(0, 8) != m[2].str()) return "Credential scope date does not match x-amz-date";
    // The clock is in milliseconds and the header in seconds. With the clock at 1,000,999 it
    // counts as 1000, so a request signed at 1300 passes and one signed at 1301 is refused; times
    // in the past have the same margin.
    if (std::llabs(*signed_at - now_unix_ms / 1000) > 300) return "Signature expired (clock skew)";

    std::vector<std::string> names;
    std::stringstream list(m[5].str());
    // Keeps the names in the order sent, which is the order in which the headers are later handed
    // to the signer. The comparison is case-sensitive, so "Host" would not count as "host".
    for (std::string name; std::getline(list, name, ';');) names.push_back(name);
    auto is_signed = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    if (!is_signed("host") || !is_signed("x-amz-date")) return "host and x-amz-date must be signed";
    const bool token_sent = request.has_header("x-amz-security-token");
    if (token_sent && !is_signed("x-amz-security-token")) return "x-amz-security-token is sent but not signed";
    // Both directions are checked: with a token configured the request must carry exactly that
    // one, and without one it must carry none.
    if (keys.session_token) {
        if (!token_sent || request.get_header_value("x-amz-security-token") != *keys.session_token)
            return "The security token included in the request is invalid";
    } else if (token_sent) {
        return "The security token included in the request is invalid (none expected)";
    }

    // Hashed from the body as received. The hash header may be left out, but when sent it has to
    // agree, so a placeholder such as "UNSIGNED-PAYLOAD" is refused.
    const std::string payload_hash = crypto::sha256_hex(request.body);
    if (request.has_header("x-amz-content-sha256") && request.get_header_value("x-amz-content-sha256") != payload_hash)
        return "x-amz-content-sha256 does not match the body";

    storage::SigV4Request signing;
    signing.method = request.method;
    // Uses the raw target because request.path is already percent-decoded: "/a%20b?x=1" gives
    // "/a%20b". Without a "?" find returns npos and substr keeps the whole target.
    signing.canonical_uri = request.target.substr(0, request.target.find('?'));
    for (const auto& [name, value] : request.params) signing.query.emplace_back(name, value);
    for (const auto& name : names) {
        // A name listed as signed but not received has no value to sign, so it gets its own reason
        // instead of a signature mismatch.
        if (!request.has_header(name)) return "signed header " + name + " was not sent";
        signing.headers.emplace_back(name, request.get_header_value(name));
    }
    signing.payload_sha256_hex = payload_hash;
    const storage::SigV4Scope scope{amz_date, region, service};
    if (storage::sigv4_signature({keys.access_key_id, keys.secret_access_key, ""}, scope, signing) != m[6].str())
        return "The request signature we calculated does not match the signature you provided";
    return std::nullopt;
}

}  // namespace varnoth::fakes
