/*
 * Answers signed AWS job requests on loopback from scripts that a test can change while the server
 * runs. One handler takes each request through the same path: count, record, check the signature,
 * work out the operation, then answer from a responder or, failing that, from a fixed answer. A
 * single mutex guards the scripts, the records and the stop flag, and is held for the whole path
 * except while a quiet request waits. Destruction first wakes those waiting requests, then takes
 * down the server.
 */
#include "fakes/aws_service_fake.hpp"

#include "fakes/broken_body_server.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace varnoth::fakes {

// Header names are compared without regard to case, as httplib's map does. A header that is absent
// and one sent empty both give "".
std::string AwsRecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

AwsServiceFake::AwsServiceFake(Kind kind, AwsTestKeys keys, std::string region, std::function<std::int64_t()> clock)
    : kind_(kind), keys_(std::move(keys)), region_(std::move(region)), clock_(std::move(clock)) {
    if (kind_ == Kind::emr_serverless) {
        // Defaults are written without the lock because the server has not started yet. There is
        // none for "stop", so a DELETE gets a 404 until a test scripts it.
        answers_["submit"] = {200, R"({"applicationId":"app1","jobRunId":"jr-0001","arn":"arn:aws:emr-serverless:x"})"};
        answers_["poll"] = {200, R"({"jobRun":{"state":"RUNNING"}})"};
    } else {
        answers_["StartJobRun"] = {200, R"({"JobRunId":"jr_0001"})"};
        answers_["GetJobRun"] = {200, R"({"JobRun":{"Id":"jr_0001","JobRunState":"RUNNING"}})"};
    }
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.server().Post(".*", handler);
    server_.server().Get(".*", handler);
    server_.server().Delete(".*", handler);
    // Comes last: from here on, handler threads may read the maps filled above.
    server_.start();
}

// Releases held requests before the members go. server_ is declared last and so destroyed first,
// while the mutex and the condition variable its handlers use still exist. Setting the flag under
// the mutex keeps a handler from missing the wake-up between checking the flag and going to sleep.
AwsServiceFake::~AwsServiceFake() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
}

// Gives the key used to look up scripts, or "" for a request that fits no operation. For Glue the
// 8 characters of "AWSGlue." are cut off, so "AWSGlue.GetJobRun" becomes "GetJobRun".
std::string AwsServiceFake::operation_of(const httplib::Request& request) const {
    if (kind_ == Kind::glue) {
        const std::string target = request.get_header_value("X-Amz-Target");
        return request.path == "/" && target.starts_with("AWSGlue.") ? target.substr(8) : "";
    }
    static const std::regex submit(R"(/applications/[0-9a-z]*/jobruns)");
    static const std::regex poll(R"(/applications/[0-9a-z]*/jobruns/[0-9a-z-]+)");
    // regex_match must cover the whole path, so a path with a run id after "/jobruns" does not
    // count as a submit.
    if (request.method == "POST" && std::regex_match(request.path, submit)) return "submit";
    if (request.method == "GET" && std::regex_match(request.path, poll)) return "poll";
    if (request.method == "DELETE" && std::regex_match(request.path, poll)) return "stop";
    return "";
}

// The caller must hold mutex_, since this appends to refusals_. The type reaches the client just
// for Glue; the other error form has no field for it.
void AwsServiceFake::refuse(httplib::Response& response, int status, const std::string& type, const std::string& why) {
    refusals_.push_back(why);
    nlohmann::ordered_json body = {{"message", why}};
    if (kind_ == Kind::glue) body = {{"__type", type}, {"message", why}};
    response.status = status;
    response.set_content(body.dump(), kind_ == Kind::glue ? "application/x-amz-json-1.1" : "application/json");
}

void AwsServiceFake::handle(const httplib::Request& request, httplib::Response& response) {
    // Atomic and raised before the lock is taken, so request_count() needs no lock and includes
    // requests still waiting for it.
    ++request_count_;
    std::unique_lock lock(mutex_);
    // Recorded before the checks, so requests() also shows the refused ones. The lock is kept from
    // here on, which makes requests_.back() below this very request.
    requests_.push_back({request.method, request.target, request.headers, request.body});
    const std::string signing_name = kind_ == Kind::glue ? "glue" : "emr-serverless";
    if (auto why = refuse_sigv4(request, keys_, region_, signing_name, clock_()))
        return refuse(response, kind_ == Kind::glue ? 400 : 403, "InvalidSignatureException", *why);
    if (kind_ == Kind::glue && request.get_header_value("Content-Type") != "application/x-amz-json-1.1")
        return refuse(response, 400, "SerializationException", "Unexpected content type");
    const std::string operation = operation_of(request);
    // A responder takes precedence over a fixed answer for the same operation. It runs with mutex_
    // held, so it must not call answer(), respond(), requests() or refusals() on this fake: the
    // mutex is not recursive.
    if (const auto responder = responders_.find(operation); responder != responders_.end()) {
        const Answer scripted = responder->second(requests_.back());
        if (scripted.quiet) return hold_quiet(lock, response);
        response.status = scripted.status;
        return response.set_content(scripted.body, "application/x-amz-json-1.1");
    }
    const auto answer = answers_.find(operation);
    if (answer == answers_.end())
        return refuse(response, 404, "UnknownOperationException", "Requested resource not found");
    if (answer->second.quiet) return hold_quiet(lock, response);
    response.status = answer->second.status;
    if (answer->second.breaks_off) return BrokenBodyServer::break_off(response);
    response.set_content(answer->second.body, "application/json");
}

// Waiting gives up the mutex, so other requests are served meanwhile; the predicate guards against
// spurious wake-ups. The 503 is set once the fake is being destroyed.
void AwsServiceFake::hold_quiet(std::unique_lock<std::mutex>& lock, httplib::Response& response) {
    stopping_changed_.wait(lock, [this] { return stopping_; });
    response.status = 503;
}

void AwsServiceFake::answer(const std::string& operation, Answer answer) {
    std::lock_guard lock(mutex_);
    // Without this an earlier responder would go on hiding the new answer. The reverse needs no
    // such step: respond() leaves the fixed answer stored but out of use.
    responders_.erase(operation);
    answers_[operation] = std::move(answer);
}

void AwsServiceFake::respond(const std::string& operation, Responder responder) {
    std::lock_guard lock(mutex_);
    responders_[operation] = std::move(responder);
}

// Returns a copy made under the lock, so a test can walk through it while further requests arrive.
std::vector<AwsRecordedRequest> AwsServiceFake::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> AwsServiceFake::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

}  // namespace varnoth::fakes
