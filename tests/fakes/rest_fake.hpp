// A JSON endpoint on loopback serving scripted answers by path: status, Content-Type and body
// bytes (any charset or byte-order mark), and recording the request headers it saw.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <map>
#include <mutex>
#include <string>

namespace varnoth::fakes {

class RestFake {
public:
    struct Answer {
        int status = 200;
        std::string content_type = "application/json";
        std::string body;
    };

    RestFake() {
        server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            last_headers_ = request.headers;
            const auto it = answers_.find(request.path);
            if (it == answers_.end()) {
                response.status = 404;
                return;
            }
            response.status = it->second.status;
            if (!it->second.body.empty() || it->second.status != 204)
                response.set_content(it->second.body, it->second.content_type.c_str());
        });
        server_.start();
    }

    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    std::string url(const std::string& path) const { return server_.base_url() + path; }
    httplib::Headers last_headers() const {
        std::lock_guard lock(mutex_);
        return last_headers_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    httplib::Headers last_headers_;
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
