// EMR Serverless job runs on loopback: StartJobRun (POST /applications/{app}/jobruns) and
// GetJobRun (GET /applications/{app}/jobruns/{id}). Every request must be signed for the fake's
// keys, region and service "emr-serverless"; others get 403 with the service's JSON message.
// Answers are scripted; every request is recorded.
#pragma once
#include "fakes/aws_sigv4_check.hpp"
#include "fakes/fake_http_server.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace varnoth::fakes {

struct AwsRecordedRequest {
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string body;
};

class EmrServerlessFake {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };

    EmrServerlessFake(AwsTestKeys keys, std::string region, std::function<std::int64_t()> clock);

    // The root template for the service roots record ("http://127.0.0.1:PORT").
    std::string root() const { return server_.base_url(); }
    void answer_submit(Answer answer);
    void answer_poll(Answer answer);

    std::vector<AwsRecordedRequest> requests() const;
    int request_count() const { return request_count_; }
    std::vector<std::string> refusals() const;

private:
    AwsTestKeys keys_;
    std::string region_;
    std::function<std::int64_t()> clock_;
    mutable std::mutex mutex_;
    Answer submit_{200, R"({"applicationId":"app1","jobRunId":"jr-0001","arn":"arn:aws:emr-serverless:x"})"};
    Answer poll_{200, R"({"jobRun":{"state":"RUNNING"}})"};
    std::vector<AwsRecordedRequest> requests_;
    std::vector<std::string> refusals_;
    std::atomic<int> request_count_{0};
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
