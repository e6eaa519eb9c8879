// AWS Signature Version 4 for the compute services, on the shared signer of the storage library.
// Two header sets: the run-target stack (`sigv4_sign`, `signed_request`: host,
// x-amz-content-sha256, x-amz-date) and the notebook stack (`sigv4_auth`: content-type, host,
// x-amz-date); both add x-amz-security-token, last, when there is a session token. The request
// time and the scope date come from one clock reading.
#pragma once
#include "common/json.hpp"
#include "run_target/target_configs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth::run_target {

struct AwsSigningCredentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> session_token;
};

// Run-target stack.
struct SignedHeaders {
    std::string authorization;
    std::string amz_date;
    std::string payload_hash;  // sent as x-amz-content-sha256
};
SignedHeaders sigv4_sign(const std::string& method, const std::string& host, const std::string& canonical_uri,
                         std::string_view payload, const std::string& region, const std::string& service,
                         const AwsSigningCredentials& credentials, std::int64_t now_unix_ms);

// The headers a request signed by `sigv4_sign` carries: host, x-amz-content-sha256, x-amz-date,
// authorization, content-type, and x-amz-security-token when the credentials hold one.
std::vector<std::pair<std::string, std::string>> sigv4_request_headers(const std::string& host,
                                                                       const SignedHeaders& signed_headers,
                                                                       const std::string& content_type,
                                                                       const AwsSigningCredentials& credentials);

// Each field on its own: the configured value, else AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY /
// AWS_SESSION_TOKEN when set and not empty (untrimmed). Throws InvalidInput for a missing key.
AwsSigningCredentials effective_credentials(const EmrServerlessTargetConfig& config);

struct ServiceReply {
    std::uint16_t status = 0;
    std::string body;
};
// One signed request to the target's regional EMR Serverless endpoint, 30 s time-out. Every
// status is a reply; a request that gets no answer throws
// "EMR Serverless {method} {path} failed: {reason}", one whose body cannot be read
// "read EMR Serverless response body: {reason}".
ServiceReply signed_request(const EmrServerlessTargetConfig& config, const std::string& method,
                            const std::string& path, const std::optional<Json>& body);

// The Authorization value over `headers` (lower-case names, in canonical order), adding
// x-amz-security-token last when the credentials carry one. The stacks above and the JSON 1.1
// calls all sign through this.
std::string sigv4_authorization_over(const AwsSigningCredentials& credentials, const std::string& region,
                                     const std::string& service, const std::string& method,
                                     const std::string& canonical_uri,
                                     std::vector<std::pair<std::string, std::string>> headers,
                                     std::string_view payload, const std::string& amz_date);

// Notebook stack. aws_now: the date stamp ("%Y%m%d") and request time ("%Y%m%dT%H%M%SZ").
std::pair<std::string, std::string> aws_now();
std::string sigv4_auth(const AwsSigningCredentials& credentials, const std::string& region,
                       const std::string& service, const std::string& method, const std::string& host,
                       const std::string& canonical_uri, std::string_view payload, const std::string& date_stamp,
                       const std::string& amz_date);

// The environment pair when both keys are set and not blank, else the shared credentials file's
// profile (AWS_SHARED_CREDENTIALS_FILE, else $HOME/.aws/credentials; AWS_PROFILE, else
// "default"). An empty HOME counts as unset: no path relative to the working directory is read.
AwsSigningCredentials load_aws_credentials();

}  // namespace varnoth::run_target
