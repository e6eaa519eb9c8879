// A model provider on loopback: the chat route and the model list of one provider's API (OpenAI
// style, Anthropic, Gemini or Ollama). It checks the key header the way the real service does
// (401 with the key echoed in the body), records every request and plays scripted replies.
#pragma once
#include "fakes/fake_http_server.hpp"
#include "fakes/held_loopback_port.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::fakes {

class LlmProviderFake {
public:
    enum class Kind { OpenAi, Anthropic, Gemini, Ollama };

    struct Reply {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
        bool hang = false;          // never answers (until the fake is destroyed)
        bool close_socket = false;  // sends the headers, then drops the connection
    };

    struct Recorded {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;

        std::string header(const std::string& name) const;
    };

    explicit LlmProviderFake(Kind kind, std::string accepted_key = "test-key");
    LlmProviderFake(Kind kind, const TestCertificates& certs, std::string accepted_key = "test-key");
    ~LlmProviderFake();

    std::string base_url() const { return server_.base_url(); }

    // Replies for the next chat requests, in order; when none is queued the fake answers "ok".
    void script_chat(Reply reply);
    // The same for the model list.
    void script_list(Reply reply);

    std::vector<Recorded> requests() const;
    size_t request_count() const;

    // A 200 chat reply in this provider's format carrying `text`.
    std::string chat_reply(const std::string& text) const;

private:
    void install();
    void serve(std::deque<Reply>& queue, Reply fallback, const httplib::Request& req, httplib::Response& res);
    std::optional<Reply> refuse_key(const httplib::Request& req) const;

    Kind kind_;
    std::string accepted_key_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::deque<Reply> chat_script_;
    std::deque<Reply> list_script_;
    std::vector<Recorded> recorded_;
    FakeHttpServer server_;
};

// A loopback port free at the moment of the call (bound, then closed), for a test that listens on
// it itself. A port meant to refuse connections is a HeldLoopbackPort that never listens.
int unused_loopback_port();

}  // namespace varnoth::fakes
