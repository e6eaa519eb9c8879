// AWS compute services on loopback, each checking Signature Version 4 on every request for the
// fake's keys, region and signing name (refused requests get the service's own error form):
//   EMR Serverless: StartJobRun (POST /applications/{app}/jobruns) as operation "submit",
//     GetJobRun (GET /applications/{app}/jobruns/{id}) as "poll", CancelJobRun (DELETE of the
//     same path) as "stop"; errors {"message": ...}.
//   Glue (JSON 1.1): POST / with X-Amz-Target "AWSGlue.{Operation}" and content type
//     application/x-amz-json-1.1; operations "StartJobRun", "GetJobRun"; errors
//     {"__type": ..., "message": ...}.
// Answers are scripted per operation; every request is recorded.
#pragma once
#include "fakes/aws_sigv4_check.hpp"
#include "fakes/fake_http_server.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnoth::fakes {

struct AwsRecordedRequest {
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const;
};

class AwsServiceFake {
public:
    struct Answer {
        int status = 200;
        std::string body;
        bool breaks_off = false;  // the status and headers, then a body cut short
        bool quiet = false;       // never answered, until the fake is destroyed
    };
    enum class Kind { emr_serverless, glue };

    AwsServiceFake(Kind kind, AwsTestKeys keys, std::string region, std::function<std::int64_t()> clock);
    ~AwsServiceFake();

    // The root for the service roots record ("http://127.0.0.1:PORT").
    std::string root() const { return server_.base_url(); }
    void answer(const std::string& operation, Answer answer);
    // Answers the operation from the request itself (paging, answers that change over calls).
    using Responder = std::function<Answer(const AwsRecordedRequest&)>;
    void respond(const std::string& operation, Responder responder);

    std::vector<AwsRecordedRequest> requests() const;
    int request_count() const { return request_count_; }
    std::vector<std::string> refusals() const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    std::string operation_of(const httplib::Request& request) const;
    void refuse(httplib::Response& response, int status, const std::string& type, const std::string& why);
    void hold_quiet(std::unique_lock<std::mutex>& lock, httplib::Response& response);

    Kind kind_;
    AwsTestKeys keys_;
    std::string region_;
    std::function<std::int64_t()> clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, Responder> responders_;
    std::vector<AwsRecordedRequest> requests_;
    std::vector<std::string> refusals_;
    std::atomic<int> request_count_{0};
    std::condition_variable stopping_changed_;
    bool stopping_ = false;  // releases the requests held quiet
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
