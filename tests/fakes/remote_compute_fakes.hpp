// Compute services a user runs themselves, on loopback:
//   ExecutorFake speaks the remote executor protocol v1: POST {path} with the run request and
//     GET {path}/status?job_id=..., answering scripted JSON; with a required bearer token it
//     answers 401 to a request without exactly that token.
//   WebHdfsFake answers GET /webhdfs/v1/{path}?op=LISTSTATUS with a FileStatuses listing for a
//     known directory, 404 with a RemoteException for others, 401 for every request when secured.
//   SilentListener accepts connections and never answers (time-outs).
// Every request is recorded with its raw target and headers.
#pragma once
#include "fakes/fake_http_server.hpp"
#include "fakes/held_loopback_port.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoth::fakes {

struct SeenRequest {
    std::string method;
    std::string target;
    std::optional<std::string> authorization;
    std::string body;
};

class ExecutorFake {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };

    ExecutorFake();
    std::string base_url() const { return server_.base_url(); }
    void require_bearer(std::string token);
    // Answers for POST (the submit) and GET (the poll), whatever the path.
    void answer_submit(Answer answer);
    void answer_poll(Answer answer);
    std::vector<SeenRequest> requests() const;
    int request_count() const { return request_count_; }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> bearer_;
    Answer submit_{200, R"({"ok":true,"stdout":"hi\n","stderr":"","warnings":[]})"};
    Answer poll_{200, R"({"state":"RUNNING"})"};
    std::vector<SeenRequest> requests_;
    std::atomic<int> request_count_{0};
    FakeHttpServer server_;
};

class WebHdfsFake {
public:
    WebHdfsFake();
    std::string base_url() const { return server_.base_url() + "/webhdfs/v1"; }
    void add_directory(const std::string& path);  // "/data"
    void secure() { secured_ = true; }
    std::vector<SeenRequest> requests() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> directories_{"/"};
    std::atomic<bool> secured_{false};
    std::vector<SeenRequest> requests_;
    FakeHttpServer server_;
};

class SilentListener {
public:
    SilentListener() { socket_.listen(8); }
    std::string base_url() const { return socket_.base_url(); }

private:
    HeldLoopbackPort socket_;
};

}  // namespace varnoth::fakes
