/*
 * Implements two scripted HTTP services whose catch-all handlers first record the request and then
 * choose an answer from state the test has set. The handlers run on the server's side while the
 * test calls the setters, so the scripts and the recorded requests are guarded by a mutex in each
 * fake. Both constructors register their handlers before starting the server.
 */
#include "fakes/remote_compute_fakes.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::fakes {

namespace {

// Authorization stays nullopt when the header is absent, so a test can tell a missing header from
// an empty one.
SeenRequest seen(const httplib::Request& request) {
    SeenRequest r{request.method, request.target, std::nullopt, request.body};
    if (request.has_header("Authorization")) r.authorization = request.get_header_value("Authorization");
    return r;
}

}  // namespace

ExecutorFake::ExecutorFake() {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        // The counter is atomic and sits outside the lock, so request_count() can be polled
        // without taking the mutex.
        ++request_count_;
        std::lock_guard lock(mutex_);
        requests_.push_back(seen(request));
        // Checked after recording, so a rejected request still shows up in requests(). With no
        // token set, the header is ignored.
        if (bearer_ && request.get_header_value("Authorization") != "Bearer " + *bearer_) {
            response.status = 401;
            response.set_content(R"({"error":"bearer token required"})", "application/json");
            return;
        }
        // Read under the lock, so a new script takes effect from the next request on.
        const Answer& answer = request.method == "POST" ? submit_ : poll_;
        response.status = answer.status;
        response.set_content(answer.body, "application/json");
    };
    server_.server().Post(".*", handle);
    server_.server().Get(".*", handle);
    server_.start();
}

void ExecutorFake::require_bearer(std::string token) {
    std::lock_guard lock(mutex_);
    bearer_ = std::move(token);
}

void ExecutorFake::answer_submit(Answer answer) {
    std::lock_guard lock(mutex_);
    submit_ = std::move(answer);
}

void ExecutorFake::answer_poll(Answer answer) {
    std::lock_guard lock(mutex_);
    poll_ = std::move(answer);
}

// Returns a copy, so the caller can inspect it while more requests arrive.
std::vector<SeenRequest> ExecutorFake::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

WebHdfsFake::WebHdfsFake() {
    server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen(request));
        // Comes before the path and operation checks, so a secured fake answers 401 even for an
        // unknown directory.
        if (secured_) {
            response.status = 401;
            response.set_content(
                R"({"RemoteException":{"exception":"SecurityException","javaClassName":"java.lang.SecurityException","message":"Authentication required"}})",
                "application/json");
            return;
        }
        std::string path = "/";
        // 12 is the length of "/webhdfs/v1/": the request path "/webhdfs/v1/data/x" gives
        // "/data/x", and "/webhdfs/v1/" alone gives "/".
        if (request.path.starts_with("/webhdfs/v1/")) path.append(request.path, 12);
        if (request.get_param_value("op") != "LISTSTATUS" || !directories_.count(path)) {
            response.status = 404;
            response.set_content(nlohmann::json{{"RemoteException",
                                                 {{"exception", "FileNotFoundException"},
                                                  {"javaClassName", "java.io.FileNotFoundException"},
                                                  {"message", "File does not exist: " + path}}}}
                                     .dump(),
                                 "application/json");
            return;
        }
        response.set_content(R"({"FileStatuses":{"FileStatus":[{"pathSuffix":"part-0","type":"FILE","length":1}]}})",
                             "application/json");
    });
    server_.start();
}

// The lookup compares whole strings, so the path needs its leading slash, and "/data" does not
// match a request for "/data/".
void WebHdfsFake::add_directory(const std::string& path) {
    std::lock_guard lock(mutex_);
    directories_.insert(path);
}

std::vector<SeenRequest> WebHdfsFake::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace varnoth::fakes
