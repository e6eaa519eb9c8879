/*
 * Stands in for a model provider in tests, answering chat and model list requests over HTTP in the
 * format of the chosen kind. Both constructors end in install, which registers one handler per
 * route and then starts the server; both handlers go through serve. There a request is recorded,
 * checked for its key, and matched with the next scripted reply or a default one. Scripts, records
 * and the stopping flag share one mutex, because handlers run while the test thread queues replies
 * or reads the records.
 */
#include "fakes/llm_provider_fake.hpp"

#include <nlohmann/json.hpp>

#include <thread>

namespace varnoth::fakes {
namespace {

using Json = nlohmann::ordered_json;

// httplib matches these as regular expressions against the whole path, so the Gemini pattern takes
// any model name, such as /v1beta/models/gemini-2.0-flash:generateContent. The return after the
// switch is reached only by a value outside the enumerators.
const char* chat_route(LlmProviderFake::Kind kind) {
    switch (kind) {
    case LlmProviderFake::Kind::OpenAi: return "/v1/chat/completions";
    case LlmProviderFake::Kind::Anthropic: return "/v1/messages";
    case LlmProviderFake::Kind::Gemini: return R"(/v1beta/models/(.+):generateContent)";
    case LlmProviderFake::Kind::Ollama: return "/+api/chat";  // a base_url ending in "/" doubles the slash
    }
    return "";
}

const char* list_route(LlmProviderFake::Kind kind) {
    switch (kind) {
    case LlmProviderFake::Kind::OpenAi:
    case LlmProviderFake::Kind::Anthropic: return "/v1/models";
    case LlmProviderFake::Kind::Gemini: return "/v1beta/models";
    case LlmProviderFake::Kind::Ollama: return "/+api/tags";
    }
    return "";
}

std::string default_list(LlmProviderFake::Kind kind) {
    switch (kind) {
    case LlmProviderFake::Kind::OpenAi: return R"({"object":"list","data":[{"id":"gpt-4o"},{"id":"gpt-4o-mini"}]})";
    case LlmProviderFake::Kind::Anthropic: return R"({"data":[{"id":"claude-3-7-sonnet-20250219"}],"has_more":false})";
    case LlmProviderFake::Kind::Gemini: return R"({"models":[{"name":"models/gemini-2.0-flash"}]})";
    case LlmProviderFake::Kind::Ollama: return R"({"models":[{"name":"llama3:latest"}]})";
    }
    return "{}";
}

}  // namespace

// An absent header and one sent empty both come back as an empty string.
std::string LlmProviderFake::Recorded::header(const std::string& name) const {
    auto it = headers.find(name);  // httplib compares header names case-insensitively
    return it == headers.end() ? std::string() : it->second;
}

LlmProviderFake::LlmProviderFake(Kind kind, std::string accepted_key)
    : kind_(kind), accepted_key_(std::move(accepted_key)) {
    install();
}

LlmProviderFake::LlmProviderFake(Kind kind, const TestCertificates& certs, std::string accepted_key)
    : kind_(kind), accepted_key_(std::move(accepted_key)), server_(certs) {
    install();
}

LlmProviderFake::~LlmProviderFake() {
    {
        // The flag changes under the mutex so that a handler in serve cannot test it, miss the
        // notification and then sleep on. This has to come before the server is stopped, or a
        // hanging reply would sit out its whole wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    server_.stop();
}

// The handlers capture this, so the fake has to stay at one address. Routes are registered before
// start, so the first request already finds them.
void LlmProviderFake::install() {
    server_.server().Post(chat_route(kind_), [this](const httplib::Request& req, httplib::Response& res) {
        serve(chat_script_, Reply{200, chat_reply("ok")}, req, res);
    });
    server_.server().Get(list_route(kind_), [this](const httplib::Request& req, httplib::Response& res) {
        serve(list_script_, Reply{200, default_list(kind_)}, req, res);
    });
    server_.start();
}

// Returns the error to send, or nullopt when the request may proceed. It runs with mutex_ held by
// serve and must not lock it again.
std::optional<LlmProviderFake::Reply> LlmProviderFake::refuse_key(const httplib::Request& req) const {
    std::string sent;
    switch (kind_) {
    case Kind::OpenAi: {
        const std::string auth = req.get_header_value("Authorization");
        if (!auth.starts_with("Bearer ")) return Reply{401, R"({"error":{"message":"Missing bearer authentication"}})"};
        // Skips the 7 characters of "Bearer ", so "Bearer test-key" leaves "test-key".
        sent = auth.substr(7);
        break;
    }
    case Kind::Anthropic:
        sent = req.get_header_value("x-api-key");
        // The version header is checked before the key is compared, so a request without it gets
        // 400 even when its key is right.
        if (req.get_header_value("anthropic-version").empty())
            return Reply{400, R"({"type":"error","error":{"message":"anthropic-version header is required"}})"};
        break;
    case Kind::Gemini: sent = req.get_header_value("x-goog-api-key"); break;
    case Kind::Ollama: return std::nullopt;  // a local service takes no key
    }
    if (sent == accepted_key_) return std::nullopt;
    // Real services quote the key they were given.
    Json body{{"error", {{"message", "Incorrect API key provided: " + sent}, {"code", "invalid_api_key"}}}};
    return Reply{401, body.dump()};
}

void LlmProviderFake::serve(std::deque<Reply>& queue, Reply fallback, const httplib::Request& req,
                            httplib::Response& res) {
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the key check, so refused requests show up in requests() and
        // request_count() too.
        recorded_.push_back({req.method, req.path, req.headers, req.body});
        // A refusal leaves the queue alone: the scripted reply stays for the next request with a
        // good key.
        if (auto refused = refuse_key(req)) {
            reply = *refused;
        } else if (!queue.empty()) {
            reply = std::move(queue.front());
            queue.pop_front();
        } else {
            reply = std::move(fallback);
        }
    }
    if (reply.hang || reply.delay.count() > 0) {
        // The first lock is released by now, and wait_for gives this one up while it sleeps, so
        // other requests are still served during a delay. The predicate ends the wait early once
        // the destructor sets stopping_. With both fields set, hang wins over delay.
        std::unique_lock lock(mutex_);
        const auto wait = reply.hang ? std::chrono::milliseconds(60000) : reply.delay;
        stopping_cv_.wait_for(lock, wait, [&] { return stopping_; });
        if (reply.hang) return;
    }
    res.status = reply.status;
    if (reply.close_socket) {
        // The provider fails on its first call, so the client gets the status and headers but no
        // complete body. The scripted body is not used here.
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
        return;
    }
    res.set_content(reply.body, "application/json");
}

void LlmProviderFake::script_chat(Reply reply) {
    std::lock_guard lock(mutex_);
    chat_script_.push_back(std::move(reply));
}

void LlmProviderFake::script_list(Reply reply) {
    std::lock_guard lock(mutex_);
    list_script_.push_back(std::move(reply));
}

// Returns a copy made under the lock, so the caller can walk it while more requests arrive.
std::vector<LlmProviderFake::Recorded> LlmProviderFake::requests() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

size_t LlmProviderFake::request_count() const {
    std::lock_guard lock(mutex_);
    return recorded_.size();
}

// Reads only kind_ and takes no lock, so a handler or a test can call it at any time, for instance
// to build the body of a scripted reply.
std::string LlmProviderFake::chat_reply(const std::string& text) const {
    Json body;
    switch (kind_) {
    case Kind::OpenAi:
        body = Json{{"id", "chatcmpl-1"},
                    {"object", "chat.completion"},
                    {"choices", Json::array({Json{{"index", 0},
                                                  {"message", {{"role", "assistant"}, {"content", text}}},
                                                  {"finish_reason", "stop"}}})}};
        break;
    case Kind::Anthropic:
        body = Json{{"id", "msg_1"},
                    {"type", "message"},
                    {"role", "assistant"},
                    {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
        break;
    case Kind::Gemini:
        body = Json{{"candidates",
                     Json::array({Json{{"content", {{"role", "model"}, {"parts", Json::array({Json{{"text", text}}})}}}}})}};
        break;
    case Kind::Ollama:
        body = Json{{"model", "llama3"}, {"message", {{"role", "assistant"}, {"content", text}}}, {"done", true}};
        break;
    }
    return body.dump();
}

// The temporary lives until the end of the full expression, so the number is read while the port
// is still held. After the return nothing reserves it.
int unused_loopback_port() { return HeldLoopbackPort().port(); }

}  // namespace varnoth::fakes
