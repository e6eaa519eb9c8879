// AWS Signature Version 4 for requests carried in headers.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth::storage {

struct SigV4Credentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::string session_token;  // empty: static keys
};

struct SigV4Request {
    std::string method;
    std::string canonical_uri;  // path, already URI-encoded ("/bucket/a%20b.csv")
    std::vector<std::pair<std::string, std::string>> query;  // raw names and values
    std::vector<std::pair<std::string, std::string>> headers;  // every header to sign, Host included
    std::string payload_sha256_hex;
};

struct SigV4Scope {
    std::string amz_date;  // 20130524T000000Z
    std::string region;
    std::string service;
};

// URI encoding as SigV4 wants it: unreserved characters stay, every other byte is %XX; "/" stays
// when `keep_slash` (paths) and is encoded otherwise (query names and values).
std::string sigv4_uri_encode(std::string_view text, bool keep_slash);

std::string canonical_request(const SigV4Request& request);
std::string string_to_sign(const SigV4Scope& scope, std::string_view canonical);
// The hex signature and the whole Authorization header value.
std::string sigv4_signature(const SigV4Credentials& credentials, const SigV4Scope& scope,
                            const SigV4Request& request);
std::string sigv4_authorization(const SigV4Credentials& credentials, const SigV4Scope& scope,
                                const SigV4Request& request);

// "YYYYMMDDTHHMMSSZ" for a Unix time.
std::string amz_date(long long unix_seconds);

}  // namespace varnoth::storage
