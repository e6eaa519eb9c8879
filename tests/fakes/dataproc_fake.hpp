// Dataproc (REST v1) with its OAuth token endpoint, on loopback. The token endpoint grants the
// jwt-bearer assertion of a trusted service account for the cloud-platform scope, and the
// refresh-token grant of a trusted authorized user; every other route takes only tokens it issued
// (401 otherwise):
//   cluster jobs: POST .../regions/{r}/jobs:submit, GET .../regions/{r}/jobs/{id};
//   Serverless batches: POST .../locations/{r}/batches?batchId={id} as operation "create_batch",
//     GET .../batches/{id} as "get_batch", DELETE .../batches/{id} as "delete_batch";
//   the Cloud Storage media upload that stages a batch's script (the same token serves both):
//     POST /upload/storage/v1/b/{bucket}/o?uploadType=media&name={name}, kept as an object.
// Answers are scripted; every request is recorded.
#pragma once
#include "fakes/bigquery_fake.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace varnoth::fakes {

class DataprocFake {
public:
    struct Answer {
        int status = 200;
        std::string body;
        bool breaks_off = false;  // the status and headers, then a body cut short
    };

    DataprocFake();

    std::string root() const { return server_.base_url(); }
    std::string token_uri() const { return server_.base_url() + "/token"; }

    void trust_service_account(const TestServiceAccount& account);
    void trust_authorized_user(const std::string& client_id, const std::string& client_secret,
                               const std::string& refresh_token);
    // A token as if the endpoint had issued it (for the jobs commands, which receive one ready).
    std::string issue_token();

    void answer_submit(Answer answer);
    void answer_poll(Answer answer);
    // "create_batch", "get_batch", "delete_batch" or "upload"; each answers 200 "{}" unless set.
    void answer(const std::string& operation, Answer answer);
    // Uploaded objects by "{bucket}/{name}".
    std::map<std::string, std::string> uploads() const;

    std::vector<RecordedRequest> job_requests() const;
    std::vector<std::string> token_grants() const;  // grant types, in order
    std::vector<std::string> refusals() const;
    int request_count() const { return request_count_; }

private:
    void handle_token(const httplib::Request& request, httplib::Response& response);
    void handle_jobs(const httplib::Request& request, httplib::Response& response);
    const Answer* batch_answer(const httplib::Request& request);

    mutable std::mutex mutex_;
    std::map<std::string, TestServiceAccount> accounts_;
    std::map<std::string, std::pair<std::string, std::string>> users_;  // refresh token -> client id, secret
    std::set<std::string> issued_;
    std::vector<std::string> grants_;
    std::vector<std::string> refusals_;
    std::vector<RecordedRequest> jobs_;
    Answer submit_{200, R"({"reference":{"projectId":"p","jobId":"job-0001"},"status":{"state":"PENDING"}})"};
    Answer poll_{200, R"({"status":{"state":"RUNNING"}})"};
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::string> uploads_;
    std::atomic<int> request_count_{0};
    int next_token_ = 1;
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
