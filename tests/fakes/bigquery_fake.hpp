// A loopback BigQuery REST service (version 2) with its OAuth token endpoint and a metadata
// server, answering the way the real service does: datasets.get, jobs.query that may answer
// "jobComplete": false before the result, getQueryResults pages with pageToken, jobs.insert /
// get / cancel, dry runs, and errors listed inside success answers.
//
// The token endpoint verifies the RS256 signature and claims of a service-account assertion
// against the public key of a key made at test time, and refresh tokens of authorized users.
// Every REST request must carry a token the fake issued. All requests are recorded.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoth::fakes {

using FakeJson = nlohmann::ordered_json;

// A service-account key made for one test (an RSA key pair from openssl in `dir`).
struct TestServiceAccount {
    std::string client_email;
    std::string private_key_pem;
    std::string public_key_pem;

    // The key file's JSON text, as Google issues it.
    std::string key_json(const std::string& token_uri, const std::string& project_id = "test-project") const;
};
TestServiceAccount make_test_service_account(const std::filesystem::path& dir,
                                             const std::string& client_email = "loader@test-project.iam.gserviceaccount.com");

// What jobs.query answers for one SQL text.
struct FakeQuery {
    std::vector<std::string> columns;
    std::vector<std::vector<FakeJson>> rows;  // cell values, sent as {"f":[{"v":...}]}
    size_t page_size = 0;                     // 0: every row on the first page
    int incomplete_answers = 0;               // answers saying "jobComplete": false before the result
    FakeJson errors;                          // listed inside the success answers when not null
    std::optional<std::pair<int, FakeJson>> failure;  // an HTTP error status and its body instead
    bool endless = false;                     // every page the same rows and a fresh pageToken
    std::string answer_text;                  // the whole answer as text, sent as it is, when not empty
    int answer_status = 200;                  // the status answer_text is sent with
};

struct RecordedRequest {
    std::string method;
    std::string target;                       // raw, as sent (encoded path and query)
    std::vector<std::string> path;            // decoded segments
    std::map<std::string, std::string> query;  // decoded parameters
    std::string body;
    std::string authorization;
    std::string metadata_flavor;
};

struct RawAnswer {
    int status = 200;
    std::string body;
};

class BigQueryFake {
public:
    // Plain HTTP on loopback, or HTTPS with the given certificate.
    BigQueryFake();
    explicit BigQueryFake(const TestCertificates& certs);
    ~BigQueryFake();

    std::string service_root() const;  // ".../bigquery/v2"
    std::string token_uri() const;     // ".../token"
    std::string host() const;          // "127.0.0.1:PORT", for GCE_METADATA_HOST

    void trust_service_account(const TestServiceAccount& account);
    void trust_authorized_user(const std::string& client_id, const std::string& client_secret,
                               const std::string& refresh_token);
    void enable_metadata_server();

    // A dataset; without a location its resource has no "location" member.
    void add_dataset(const std::string& project, const std::string& dataset, std::optional<std::string> location);
    void set_query(const std::string& sql, FakeQuery query);
    // The next jobs.insert answers this instead of the job resource.
    void set_insert_answer(FakeJson answer);
    // What jobs.get answers for a job (after an insert it answers the inserted job).
    void set_job(const std::string& job_id, FakeJson job);
    void set_dry_run_answer(RawAnswer answer);

    std::vector<RecordedRequest> requests() const;
    // Requests whose decoded path ends with `suffix` (e.g. "queries", "cancel").
    std::vector<RecordedRequest> requests_to(const std::string& last_segment) const;
    std::vector<std::string> token_grants() const;    // grant types, in order
    std::vector<std::string> cancelled_jobs() const;
    // Waits until `count` jobs have been asked to cancel; false when `limit` passes first.
    bool wait_for_cancels(size_t count, std::chrono::milliseconds limit) const;
    // From now on a job cancel is noted and then never answered, until the fake is destroyed.
    void hold_cancels();
    // The "expires_in" of the tokens granted from now on.
    void set_token_lifetime(int seconds);
    // Grants past the first `answered` are noted and then never answered, until the fake is
    // destroyed.
    void hold_grants_after(size_t answered);
    std::vector<std::string> refused_tokens() const;  // reasons the token endpoint gave

private:
    struct QueryJob {
        FakeQuery query;
        int remaining_incomplete = 0;
        std::string location;
    };

    void install();
    void handle(const httplib::Request& req, httplib::Response& res);
    void handle_token(const RecordedRequest& r, httplib::Response& res);
    void handle_metadata(const RecordedRequest& r, httplib::Response& res);
    void handle_rest(const RecordedRequest& r, httplib::Response& res);
    FakeJson query_page(const std::string& project, const std::string& job_id, size_t offset);
    std::string issue_token();

    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, TestServiceAccount> accounts_;  // by client e-mail
    std::map<std::string, std::pair<std::string, std::string>> users_;  // refresh token -> id, secret
    bool metadata_ = false;
    std::set<std::string> issued_tokens_;
    std::vector<std::string> grants_;
    std::vector<std::string> refused_;
    std::map<std::string, std::optional<std::string>> datasets_;  // "project/dataset" -> location
    std::map<std::string, FakeQuery> queries_;                  // by SQL text
    std::map<std::string, QueryJob> query_jobs_;
    std::optional<FakeJson> insert_answer_;
    std::map<std::string, FakeJson> jobs_;
    std::vector<std::string> cancelled_;
    bool hold_cancels_ = false;
    int token_lifetime_ = 3599;
    std::optional<size_t> answered_grants_;
    bool stopping_ = false;  // releases the cancels held
    mutable std::condition_variable changed_;
    RawAnswer dry_run_answer_{200, R"({"statistics":{"totalBytesProcessed":"0"},"status":{"state":"DONE"}})"};
    int next_id_ = 1;
    // Last, so it stops first: a request still being answered never sees the state above gone.
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
