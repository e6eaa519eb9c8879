#include "run_target/script_staging.hpp"

#include "common/error.hpp"
#include "common/http_answer.hpp"
#include "common/http_client.hpp"
#include "common/redact.hpp"
#include "common/unicode_text.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/service_roots.hpp"

#include <chrono>

namespace varnoth::run_target {

namespace {

// Staged scripts are small; a minute covers a slow link without holding a run forever.
constexpr std::chrono::seconds kUploadTimeout{60};

// Lower-case letters, digits and ".-" (and "_" where the store allows it), 3 to 63 characters,
// beginning and ending with a letter or digit.
void require_bucket_name(std::string_view what, const std::string& bucket, bool underscore) {
    auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // The size test comes first so that an empty name stops there and front() and back() are never
    // called on it.
    bool ok = bucket.size() >= 3 && bucket.size() <= 63 && plain(bucket.front()) && plain(bucket.back());
    // With `underscore` true "my_data" passes, without it the same name is refused. Characters
    // such as "/", ":" and "@" fail either way, so a name cannot add a path segment or change the
    // host.
    for (char c : bucket) ok = ok && (plain(c) || c == '.' || c == '-' || (underscore && c == '_'));
    if (!ok) throw InvalidInput(std::string(what) + " is not a valid bucket name: \"" + bucket + "\"");
}

}  // namespace

http::Response send_or_throw(const http::Request& request, const std::string& failure_prefix,
                             const std::string& status_prefix, const std::optional<std::string>& body_prefix) {
    http::StatusAnswer answer;
    try {
        answer = http::send_for_status(request);
    } catch (const http::HttpError& e) {
        throw Error(failure_prefix + ": " + e.what());
    }
    // Checked before the status: with a prefix given, a 500 whose body broke off is reported as
    // the body failure. Without one, the status alone decides.
    if (answer.body_failure && body_prefix) throw Error(*body_prefix + ": " + *answer.body_failure);
    if (!answer.ok()) throw Error(status_prefix + " " + std::to_string(answer.status) + ": " + answer_excerpt(answer.body));
    http::Response response;
    response.status = answer.status;
    response.body = std::move(answer.body);
    return response;
}

// For id "p1" at 1700000000000 ms the name is "varnoth-scripts/p1-1700000000000.py". The time
// keeps a later staging of the same pipeline from overwriting an earlier script.
std::string staged_script_name(std::string_view pipeline_id) {
    return "varnoth-scripts/" + std::string(pipeline_id) + "-" + std::to_string(now_ms()) + ".py";
}

std::string upload_script_to_gcs(const DataprocTargetConfig& config, const std::string& access_token,
                                 const std::string& object_name, const std::string& script) {
    require_bucket_name("Dataproc staging_bucket", config.staging_bucket, true);
    const ServiceRoots roots = service_roots();
    http::Request request;
    request.method = "POST";
    // percent_encode writes every "/" of the name as "%2F", as the upload query wants it.
    request.url = roots.gcs + "/upload/storage/v1/b/" + http::percent_encode(config.staging_bucket) +
                  "/o?uploadType=media&name=" + http::percent_encode(object_name);
    request.headers = {{"Authorization", "Bearer " + access_token},
                       {"content-type", "text/plain; charset=utf-8"}};
    request.body = script;
    request.ca_file = roots.ca_file;
    request.timeout = kUploadTimeout;
    // No body prefix is passed: once the status is 2xx the object is stored, and an unreadable
    // answer body does not fail the upload.
    send_or_throw(request, "GCS upload request failed", "GCS upload HTTP");
    return "gs://" + config.staging_bucket + "/" + object_name;
}

std::string upload_script_to_s3(const EmrServerlessTargetConfig& config, const std::string& key,
                                const std::string& script) {
    // Resolved before the bucket check, so a credentials error is the one reported when both are
    // wrong.
    const AwsSigningCredentials credentials = effective_credentials(config);
    require_bucket_name("EMR Serverless s3_staging_bucket", config.s3_staging_bucket, false);
    const ServiceRoots roots = service_roots();
    const std::string root = text::replace_all(regional_root(roots.s3, config.region), "{bucket}", config.s3_staging_bucket);
    const std::string url = root + "/" + http::percent_encode_path(key);
    // Host and target are taken from the finished URL, because a SigV4 signature holds only for
    // exactly the host and path that are sent.
    const http::Url parsed = http::parse_url(url);
    const std::string host = authority_of(url);
    const SignedHeaders signed_headers =
        sigv4_sign("PUT", host, parsed.target, script, config.region, "s3", credentials, now_ms());

    http::Request request;
    request.method = "PUT";
    request.url = url;
    request.headers = sigv4_request_headers(host, signed_headers, "text/plain; charset=utf-8", credentials);
    // Must be the same bytes that were signed above, since the signature covers a hash of the
    // payload.
    request.body = script;
    request.ca_file = roots.ca_file;
    request.timeout = kUploadTimeout;
    send_or_throw(request, "S3 upload PUT failed", "S3 upload HTTP");
    return "s3://" + config.s3_staging_bucket + "/" + key;
}

}  // namespace varnoth::run_target
