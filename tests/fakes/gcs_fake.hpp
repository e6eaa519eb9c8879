// A Google Cloud Storage bucket on loopback, speaking the JSON API: object listings with
// pageToken, object metadata and media downloads (alt=media) with Range. Its OAuth token endpoint
// grants tokens for service-account assertions signed by a trusted key; every storage request must
// carry one of those tokens as a bearer token, others get 401.
#pragma once
#include "fakes/bigquery_fake.hpp"
#include "fakes/fake_http_server.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoth::fakes {

class GcsFake {
public:
    explicit GcsFake(std::string bucket);
    ~GcsFake();

    void trust_service_account(const TestServiceAccount& account);
    // Makes a service account in `dir` (openssl), trusts it and returns its key file's JSON text.
    std::string make_trusted_key(const std::filesystem::path& dir);
    void put(const std::string& key, std::string bytes);
    // Every regular file under `dir` becomes an object named by its path relative to `dir`.
    void put_folder(const std::filesystem::path& dir);
    // Metadata reports this size instead of the real one.
    void report_size(const std::string& key, uint64_t size);
    void set_page_size(size_t keys) { page_size_ = keys; }
    void set_ignore_range(bool ignore) { ignore_range_ = ignore; }
    // Every listing page lists its objects from the start again and hands out a fresh token.
    void set_endless_listing(bool endless) { endless_listing_ = endless; }
    // The "expires_in" of the tokens granted from now on.
    void set_token_lifetime(int seconds) { token_lifetime_ = seconds; }
    // Grants past the first `answered` are counted and then never answered, until the fake is
    // destroyed.
    void hold_grants_after(int answered);
    // Object requests are refused with this status and message (a peer quoting what it got).
    void refuse_objects_with(int status, std::string message);

    std::string endpoint() const { return server_.base_url(); }
    std::string token_uri() const { return server_.base_url() + "/token"; }
    int list_requests() const { return list_requests_; }
    int token_grants() const { return token_grants_; }
    std::vector<std::string> refusals() const;  // why requests or grants were refused, in order

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void handle_token(const httplib::Request& request, httplib::Response& response);
    void handle_list(const httplib::Request& request, httplib::Response& response);
    void handle_object(const httplib::Request& request, const std::string& key, httplib::Response& response);
    void refuse(httplib::Response& response, int status, const std::string& why);

    std::string bucket_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> objects_;
    std::map<std::string, uint64_t> reported_sizes_;
    std::map<std::string, TestServiceAccount> accounts_;
    std::set<std::string> issued_tokens_;
    std::vector<std::string> refusals_;
    std::optional<std::pair<int, std::string>> object_refusal_;
    std::atomic<size_t> page_size_{1000};
    std::atomic<bool> ignore_range_{false};
    std::atomic<bool> endless_listing_{false};
    std::atomic<int> token_lifetime_{3599};
    std::atomic<int> list_requests_{0};
    std::atomic<int> token_grants_{0};
    std::optional<int> answered_grants_;  // past these, grants are held
    bool stopping_ = false;               // releases the grants held
    std::condition_variable released_;
    // Last, so it stops first: a request still being answered never sees the state above gone.
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
