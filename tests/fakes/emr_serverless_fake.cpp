#include "fakes/emr_serverless_fake.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace varnoth::fakes {

EmrServerlessFake::EmrServerlessFake(AwsTestKeys keys, std::string region, std::function<std::int64_t()> clock)
    : keys_(std::move(keys)), region_(std::move(region)), clock_(std::move(clock)) {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        ++request_count_;
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.target, request.headers, request.body});
        if (auto why = refuse_sigv4(request, keys_, region_, "emr-serverless", clock_())) {
            refusals_.push_back(*why);
            response.status = 403;
            response.set_content(nlohmann::json{{"message", *why}}.dump(), "application/json");
            return;
        }
        static const std::regex submit(R"(/applications/[0-9a-z]*/jobruns)");
        static const std::regex poll(R"(/applications/[0-9a-z]*/jobruns/[0-9a-z-]+)");
        const Answer* answer = nullptr;
        if (request.method == "POST" && std::regex_match(request.path, submit)) answer = &submit_;
        if (request.method == "GET" && std::regex_match(request.path, poll)) answer = &poll_;
        if (!answer) {
            response.status = 404;
            response.set_content(R"({"message":"Requested resource not found"})", "application/json");
            return;
        }
        response.status = answer->status;
        response.set_content(answer->body, "application/json");
    };
    server_.server().Post(".*", handle);
    server_.server().Get(".*", handle);
    server_.start();
}

void EmrServerlessFake::answer_submit(Answer answer) {
    std::lock_guard lock(mutex_);
    submit_ = std::move(answer);
}

void EmrServerlessFake::answer_poll(Answer answer) {
    std::lock_guard lock(mutex_);
    poll_ = std::move(answer);
}

std::vector<AwsRecordedRequest> EmrServerlessFake::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> EmrServerlessFake::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

}  // namespace varnoth::fakes
