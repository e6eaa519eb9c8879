/*
 * Serves one in-memory bucket over HTTP and recomputes the signature of each request before
 * answering it. A request passes the signature check, the bucket check and the optional stall, is
 * then recorded, and may use up a scripted failure before it reaches the PUT, listing, HEAD or GET
 * branch. Objects, sizes, times and failures are shared with the test's calls under one mutex,
 * while the simple switches are atomics that can change without it.
 */
#include "fakes/s3_fake.hpp"

#include "common/crypto.hpp"
#include "common/time.hpp"
#include "fakes/object_bytes.hpp"
#include "query_engine/storage/sigv4.hpp"

#include <regex>
#include <thread>
#include <sstream>

namespace varnoth::fakes {

namespace {

// Works on one character at a time, so the ampersands it writes are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c".
std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

void xml_error(httplib::Response& response, int status, const std::string& code, const std::string& message) {
    response.status = status;
    response.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" +
                             xml_escape(message) + "</Message></Error>",
                         "application/xml");
}

}  // namespace

S3Fake::S3Fake(std::string bucket, std::string access_key_id, std::string secret_access_key, std::string region)
    : bucket_(std::move(bucket)),
      access_key_id_(std::move(access_key_id)),
      secret_access_key_(std::move(secret_access_key)),
      region_(std::move(region)) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.server().Get(".*", handler);
    server_.server().Put(".*", handler);
    // httplib answers HEAD through the GET handler and drops the body.
    server_.start();
}

// A size set with report_size() survives a later put() of the same key.
void S3Fake::put(const std::string& key, std::string bytes) {
    std::lock_guard lock(mutex_);
    objects_[key] = std::move(bytes);
    last_modified_[key] = time::now_rfc3339_millis();
}

// Call it after put(), which would overwrite the time set here.
void S3Fake::set_last_modified(const std::string& key, const std::string& rfc3339) {
    std::lock_guard lock(mutex_);
    last_modified_[key] = rfc3339;
}

std::optional<std::string> S3Fake::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(key);
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

void S3Fake::report_size(const std::string& key, uint64_t size) {
    std::lock_guard lock(mutex_);
    reported_sizes_[key] = size;
}

// Replaces whatever is left of an earlier script; the counts do not add up.
void S3Fake::fail_next(int count, int status, const std::string& code) {
    std::lock_guard lock(mutex_);
    failures_left_ = count;
    failure_status_ = status;
    failure_code_ = code;
}

std::vector<S3Fake::Seen> S3Fake::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// Rebuilds the signing input from the received request and compares the result with the signature
// sent. The pattern captures the access key id, the date, the region, the signed header names and
// the signature, in that order. A missing Authorization header reads as an empty string, fails the
// match and so counts as invalid.
bool S3Fake::signature_valid(const httplib::Request& request) const {
    const std::string authorization = request.get_header_value("Authorization");
    static const std::regex pattern(
        R"(AWS4-HMAC-SHA256 Credential=([^/]*)/(\d{8})/([^/]*)/s3/aws4_request, SignedHeaders=([^,]*), Signature=([0-9a-f]{64}))");
    std::smatch m;
    if (!std::regex_match(authorization, m, pattern)) return false;
    if (m[1] != access_key_id_ || m[3] != region_) return false;
    storage::SigV4Request signing;
    signing.method = request.method;
    // Taken from the raw target because httplib percent-decodes request.path, while the client
    // signed the encoded form. "/b/a%20b?x=1" gives "/b/a%20b"; without a "?" the whole target is
    // used.
    signing.canonical_uri = request.target.substr(0, request.target.find('?'));
    for (const auto& [name, value] : request.params) signing.query.emplace_back(name, value);
    std::stringstream names(m[4].str());
    for (std::string name; std::getline(names, name, ';');) {
        // A header that is named as signed but was not sent makes the signature invalid.
        if (!request.has_header(name)) return false;
        signing.headers.emplace_back(name, request.get_header_value(name));
    }
    // This is the hash the client claims; handle() compares it with the body for a PUT.
    signing.payload_sha256_hex = request.get_header_value("x-amz-content-sha256");
    const storage::SigV4Scope scope{request.get_header_value("x-amz-date"), region_, "s3"};
    // The day in the credential must equal the first eight characters of x-amz-date. A missing
    // header gives an empty string, which cannot equal eight digits.
    if (scope.amz_date.substr(0, 8) != m[2].str()) return false;
    return storage::sigv4_signature({access_key_id_, secret_access_key_, ""}, scope, signing) == m[5].str();
}

void S3Fake::handle(const httplib::Request& request, httplib::Response& response) {
    if (!signature_valid(request)) {
        // Rejected requests are only counted: the return comes before the recording, so requests()
        // does not list them.
        ++rejected_signatures_;
        return xml_error(response, 403, "SignatureDoesNotMatch", "The request signature we calculated does not match");
    }
    const std::string path = request.path.substr(1);
    const size_t slash = path.find('/');
    if (path.substr(0, slash) != bucket_) return xml_error(response, 404, "NoSuchBucket", "The bucket does not exist");
    // "/b/x/y" gives bucket "b" and key "x/y"; both "/b" and "/b/" give an empty key, which for a
    // GET means a listing.
    const std::string key = slash == std::string::npos ? "" : path.substr(slash + 1);
    // Sleeps before taking the mutex, so a stalled request does not block the test's own calls or
    // other requests.
    if (stall_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms_.load()));

    std::lock_guard lock(mutex_);
    // Recorded before the scripted failure, so failed attempts count too and their times show how
    // a client spaces its retries.
    seen_.push_back({request.method, key, std::chrono::steady_clock::now()});
    if (failures_left_ > 0) {
        --failures_left_;
        return xml_error(response, failure_status_, failure_code_, "Scripted failure");
    }
    if (request.method == "PUT") {
        if (key.empty()) return xml_error(response, 400, "InvalidRequest", "A PUT needs an object key");
        if (request.get_header_value("x-amz-content-sha256") != crypto::sha256_hex(request.body))
            return xml_error(response, 400, "XAmzContentSHA256Mismatch",
                             "The provided 'x-amz-content-sha256' header does not match what was computed.");
        objects_[key] = request.body;
        return;
    }
    if (key.empty()) {
        ++list_requests_;
        const std::string prefix = request.get_param_value("prefix");
        // The token is the last key of the previous page. An endless listing ignores it and so
        // starts over each time.
        const std::string after = endless_listing_ ? "" : request.get_param_value("continuation-token");
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult><Name>" + bucket_ + "</Name>";
        size_t count = 0;
        std::string last;
        bool truncated = false;
        // upper_bound skips the token's own key. With a page size of 2 and keys a, b, c, the first
        // page holds a and b with token "b", and the second starts at c.
        for (auto it = after.empty() ? objects_.begin() : objects_.upper_bound(after); it != objects_.end(); ++it) {
            if (it->first.compare(0, prefix.size(), prefix) != 0) continue;
            // Reached only for a further key that matches the prefix, so a listing that exactly
            // fills its last page is not marked truncated.
            if (count == page_size_) {
                truncated = true;
                break;
            }
            // The size listed is the real one; report_size() changes only what HEAD says.
            body += "<Contents><Key>" + xml_escape(it->first) + "</Key><Size>" + std::to_string(it->second.size()) +
                    "</Size><LastModified>" + last_modified_[it->first] + "</LastModified></Contents>";
            last = it->first;
            ++count;
        }
        if (endless_listing_) {
            truncated = true;
            // The counter went up at the start of this listing, so tokens run "round-1", "round-2"
            // and so on and do not repeat.
            last = "round-" + std::to_string(list_requests_);
        }
        body += std::string("<IsTruncated>") + (truncated ? "true" : "false") + "</IsTruncated>";
        if (truncated)
            body += "<NextContinuationToken>" + xml_escape(repeat_token_ && !after.empty() ? after : last) +
                    "</NextContinuationToken>";
        response.set_content(body + "</ListBucketResult>", "application/xml");
        return;
    }
    const auto it = objects_.find(key);
    if (it == objects_.end()) return xml_error(response, 404, "NoSuchKey", "The specified key does not exist.");
    // The reference points into the map and stays valid because the mutex is held until the
    // handler returns.
    const std::string& bytes = it->second;
    if (request.method == "HEAD") {
        const auto reported = reported_sizes_.find(key);
        response.set_header("Content-Length",
                            std::to_string(reported == reported_sizes_.end() ? bytes.size() : reported->second));
        return;
    }
    if (!answer_object_bytes(request, bytes, ignore_range_, response))
        xml_error(response, 416, "InvalidRange", "The requested range is not satisfiable");
}

}  // namespace varnoth::fakes
