/*
 * Computes the Authorization header of an AWS Signature Version 4 request. The request is first
 * reduced to one canonical text, whose hash goes with the date and scope into the string to sign,
 * and a key derived from the secret signs that string. Header names and values pass through the
 * same normalising and sorting wherever they are used, so the signed text and the advertised
 * header list agree. The functions keep no state between calls.
 */
#include "query_engine/storage/sigv4.hpp"

#include "common/ascii_case.hpp"
#include "common/crypto.hpp"
#include "common/http_client.hpp"

#include <algorithm>
#include <ctime>

namespace varnoth::storage {

namespace {

// Header values are trimmed and inner runs of blanks become one space.
std::string canonical_value(std::string_view value) {
    std::string out;
    bool pending_space = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            // A blank is only remembered, and written once another character follows. Leading
            // blanks are dropped because out is still empty, and trailing ones are never written:
            // "  a   b " gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out += c;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> sorted_headers(const SigV4Request& request) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.headers)
        headers.emplace_back(text::ascii_lower(name), canonical_value(value));
    // Names are lower-cased before sorting. The sort must be stable, since values of a repeated
    // name are joined in the order given.
    std::stable_sort(headers.begin(), headers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return headers;
}

// Expects sorted headers, where repeated names are neighbours and can be skipped by looking one
// back. The result looks like "host;range;x-amz-date".
std::string signed_header_list(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (i > 0 && headers[i].first == headers[i - 1].first) continue;
        if (!out.empty()) out += ';';
        out += headers[i].first;
    }
    return out;
}

std::string credential_scope(const SigV4Scope& scope) {
    // The first eight characters are the day: "20130524T000000Z" with us-east-1 and s3 gives
    // "20130524/us-east-1/s3/aws4_request".
    return scope.amz_date.substr(0, 8) + "/" + scope.region + "/" + scope.service + "/aws4_request";
}

}  // namespace

std::string sigv4_uri_encode(std::string_view text, bool keep_slash) {
    return keep_slash ? http::percent_encode_path(text) : http::percent_encode(text);
}

std::string canonical_request(const SigV4Request& request) {
    std::vector<std::pair<std::string, std::string>> query;
    for (const auto& [name, value] : request.query)
        query.emplace_back(sigv4_uri_encode(name, false), sigv4_uri_encode(value, false));
    // Sorting follows encoding, because the order required is that of the encoded text; equal
    // names are ordered by value.
    std::sort(query.begin(), query.end());
    std::string query_text;
    for (const auto& [name, value] : query) {
        if (!query_text.empty()) query_text += '&';
        query_text += name + "=" + value;
    }
    const auto headers = sorted_headers(request);
    // Repeated names join their values with commas, in the order given.
    std::string header_text;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (i > 0 && headers[i].first == headers[i - 1].first) {
            // Each branch ends the text with a newline, so the last character is the one to
            // replace: "a:1" followed by a second value 2 becomes "a:1,2".
            header_text.back() = ',';
            header_text += headers[i].second + "\n";
        } else {
            header_text += headers[i].first + ":" + headers[i].second + "\n";
        }
    }
    // The header text ends with its own newline, so the one added after it makes the blank line
    // the format requires before the signed header list.
    return request.method + "\n" + (request.canonical_uri.empty() ? "/" : request.canonical_uri) + "\n" +
           query_text + "\n" + header_text + "\n" + signed_header_list(headers) + "\n" + request.payload_sha256_hex;
}

std::string string_to_sign(const SigV4Scope& scope, std::string_view canonical) {
    return "AWS4-HMAC-SHA256\n" + scope.amz_date + "\n" + credential_scope(scope) + "\n" + crypto::sha256_hex(canonical);
}

std::string sigv4_signature(const SigV4Credentials& credentials, const SigV4Scope& scope,
                            const SigV4Request& request) {
    // Each step's raw digest keys the next. Day, region, service and terminator must come in the
    // same order as in credential_scope; only the final signature is turned into hex.
    std::string key = crypto::hmac_sha256("AWS4" + credentials.secret_access_key, scope.amz_date.substr(0, 8));
    key = crypto::hmac_sha256(key, scope.region);
    key = crypto::hmac_sha256(key, scope.service);
    key = crypto::hmac_sha256(key, "aws4_request");
    return crypto::to_hex(crypto::hmac_sha256(key, string_to_sign(scope, canonical_request(request))));
}

std::string sigv4_authorization(const SigV4Credentials& credentials, const SigV4Scope& scope,
                                const SigV4Request& request) {
    return "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" + credential_scope(scope) +
           ", SignedHeaders=" + signed_header_list(sorted_headers(request)) +
           ", Signature=" + sigv4_signature(credentials, scope, request);
}

// Works in UTC. For example, 1369353600 gives "20130524T000000Z", whose 16 characters and
// terminator fit the buffer.
std::string amz_date(long long unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[20];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

}  // namespace varnoth::storage
