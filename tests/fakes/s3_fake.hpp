// An S3 bucket on loopback (path style): ListObjectsV2 with continuation tokens, HEAD, whole and
// ranged GET, PUT of an object (its x-amz-content-sha256 must be the body's hash), XML error bodies. Every request must carry a valid Signature Version 4 Authorization header for
// the fake's keys (recomputed from the request as received); others get 403 SignatureDoesNotMatch.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::fakes {

class S3Fake {
public:
    S3Fake(std::string bucket, std::string access_key_id, std::string secret_access_key,
           std::string region = "us-east-1");

    void put(const std::string& key, std::string bytes);
    // HEAD reports this size instead of the real one (a store that misreports, or an object that
    // changes between the size check and the read).
    void report_size(const std::string& key, uint64_t size);
    // The LastModified a listing reports for the key (RFC 3339); put() sets the time of the call.
    void set_last_modified(const std::string& key, const std::string& rfc3339);
    // An object's bytes, or nothing.
    std::optional<std::string> object(const std::string& key) const;
    void set_page_size(size_t keys) { page_size_ = keys; }
    void set_ignore_range(bool ignore) { ignore_range_ = ignore; }
    // A truncated page after the first hands back the token it was asked with (a stuck store).
    void set_repeat_token(bool repeat) { repeat_token_ = repeat; }
    // Every listing page lists its objects from the start again and hands out a fresh token.
    void set_endless_listing(bool endless) { endless_listing_ = endless; }
    // Every signed request waits this long before it is answered (a slow store).
    void set_stall(std::chrono::milliseconds stall) { stall_ms_ = stall.count(); }
    // The next `count` signed requests are answered with `status` and the error `code`.
    void fail_next(int count, int status, const std::string& code);

    struct Seen {
        std::string method;  // "GET", "HEAD"
        std::string key;     // "" for a listing
        std::chrono::steady_clock::time_point at;
    };
    // Every signed request, in arrival order.
    std::vector<Seen> requests() const;

    std::string endpoint() const { return server_.base_url(); }
    int list_requests() const { return list_requests_; }
    int rejected_signatures() const { return rejected_signatures_; }

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    bool signature_valid(const httplib::Request& request) const;

    std::string bucket_, access_key_id_, secret_access_key_, region_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> objects_;
    std::map<std::string, uint64_t> reported_sizes_;
    std::map<std::string, std::string> last_modified_;
    std::vector<Seen> seen_;
    int failures_left_ = 0;
    int failure_status_ = 0;
    std::string failure_code_;
    std::atomic<size_t> page_size_{1000};
    std::atomic<bool> ignore_range_{false};
    std::atomic<bool> repeat_token_{false};
    std::atomic<bool> endless_listing_{false};
    std::atomic<int64_t> stall_ms_{0};
    std::atomic<int> list_requests_{0};
    mutable std::atomic<int> rejected_signatures_{0};
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
