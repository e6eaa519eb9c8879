// A loopback peer for the readers whose input comes over HTTP: it answers each path, whatever the
// method, with what the target sets, and the app's own HTTP client (time-outs, caps) reads the
// answer. A path given several answers hands them out in turn, the last one to every later
// request, as a peer answers a job's polls or a listing's pages. A path without an answer is a 404.
// "$PEER" in an answer stands for the peer's own address, which the fuzzer cannot know.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::fuzz {

struct PeerAnswer {
    std::string body;
    int status = 200;
};

// Answers an input holds, separated by NUL bytes; one that starts "HTTP nnn\n" has that status.
inline std::vector<PeerAnswer> split_answers(std::string_view input, size_t most = 8) {
    std::vector<PeerAnswer> answers;
    while (answers.size() < most) {
        const size_t nul = input.find('\0');
        std::string_view text = input.substr(0, nul);
        PeerAnswer answer;
        if (text.size() >= 9 && text.starts_with("HTTP ") && text[8] == '\n' &&
            text.substr(5, 3).find_first_not_of("0123456789") == std::string_view::npos) {
            answer.status = std::stoi(std::string(text.substr(5, 3)));
            text.remove_prefix(9);
        }
        answer.body = std::string(text);
        answers.push_back(std::move(answer));
        if (nul == std::string_view::npos) break;
        input.remove_prefix(nul + 1);
    }
    return answers;
}

class Peer {
public:
    Peer() {
        const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++requests_;
            auto it = answers_.find(request.path);
            if (it == answers_.end() || it->second.empty()) {
                response.status = 404;
                return;
            }
            std::vector<PeerAnswer>& in_turn = it->second;
            const PeerAnswer answer = in_turn.front();
            if (in_turn.size() > 1) in_turn.erase(in_turn.begin());
            response.status = answer.status;
            if (!answer.body.empty() || answer.status != 204) response.set_content(answer.body, "application/json");
        };
        httplib::Server& server = server_.server();
        server.Get(".*", serve);
        server.Post(".*", serve);
        server.Put(".*", serve);
        server.Patch(".*", serve);
        server.Delete(".*", serve);
        server_.start();
        // The server library keeps statics of its own, made when it reads its first request. Read
        // one now, inside this constructor, so that they are destroyed after a peer kept in a
        // static: a request an engine sent aside at the end of a run is then still read by a
        // library that is whole (it was read after the library's statics were gone).
        httplib::Client(server_.base_url()).Get("/");
        clear();
    }

    std::string url(const std::string& path) const { return server_.base_url() + path; }
    // "127.0.0.1:PORT"
    std::string authority() const { return "127.0.0.1:" + std::to_string(server_.port()); }

    void answer(const std::string& path, std::string_view body, int status = 200) {
        answers(path, {{std::string(body), status}});
    }
    void answers(const std::string& path, std::vector<PeerAnswer> in_turn) {
        const std::string self = server_.base_url();
        for (PeerAnswer& answer : in_turn)
            for (size_t at = answer.body.find("$PEER"); at != std::string::npos; at = answer.body.find("$PEER", at + self.size()))
                answer.body.replace(at, 5, self);
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(in_turn);
    }
    // Forgets every answer and the count of requests.
    void clear() {
        std::lock_guard lock(mutex_);
        answers_.clear();
        requests_ = 0;
    }
    size_t requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<PeerAnswer>> answers_;
    size_t requests_ = 0;
    fakes::FakeHttpServer server_;
};

}  // namespace varnoth::fuzz
