// How a fake AWS service judges a Signature Version 4 request: recomputed from the request as
// received (method, path, the signed headers' values, the body), for the fake's own keys, region
// and service, with the signed host equal to the Host received, the scope date equal to the
// request time's, the session token signed when one is sent, and at most 5 minutes of clock skew.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::fakes {

struct AwsTestKeys {
    std::string access_key_id = "AKIDFAKEEXAMPLE";
    std::string secret_access_key = "fake-secret-key/with+chars";
    std::optional<std::string> session_token;  // when set, requests must carry and sign it
};

// Why the request would be refused, or nothing when it is good. `now_unix_ms` is the fake's clock.
std::optional<std::string> refuse_sigv4(const httplib::Request& request, const AwsTestKeys& keys,
                                        const std::string& region, const std::string& service,
                                        std::int64_t now_unix_ms);

}  // namespace varnoth::fakes
