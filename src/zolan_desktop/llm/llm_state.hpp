// The process-wide LLM state: the run's session id, the settings behind their own lock, the
// transport every provider exchange uses, the call counter and the table of model calls in flight.
// Built once at start; lives until exit.
#pragma once
#include "common/guarded.hpp"
#include "llm/llm_config.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace varnoth {

class SecretStore;
namespace http {
struct Request;
struct StatusAnswer;
}  // namespace http

// The shared slot of one model call under way; defined by the model-call entry point.
struct InFlightCall;

// Where the cloud providers are reached. Fixed in the program: never read from the settings file
// or the environment, so an edited file cannot send the key to another host. Tests pass loopback
// fakes by constructor.
struct LlmEndpoints {
    std::string openai_base = "https://api.openai.com";
    std::string anthropic_base = "https://api.anthropic.com";
    std::string gemini_base = "https://generativelanguage.googleapis.com";
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// What LlmState is built with; every member has the application's default.
struct LlmStateOptions {
    std::filesystem::path settings_file;      // empty: llm_settings_path()
    std::shared_ptr<SecretStore> keychain;    // null: the desktop keychain
    LlmEndpoints endpoints;
    std::string ca_file;                      // extra trust anchor for the providers' TLS
    std::chrono::milliseconds chat_timeout{std::chrono::minutes(3)};    // one chat exchange
    std::chrono::milliseconds probe_timeout{std::chrono::seconds(15)};  // model lists, connection test
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    MonotonicClock clock;                     // null: std::chrono::steady_clock
    Sleeper sleep;                            // null: std::this_thread::sleep_for
};

class LlmState {
public:
    // Reads the settings file once (and its key from the keychain, see llm_settings_store.hpp).
    explicit LlmState(LlmStateOptions options = {});
    ~LlmState();
    LlmState(const LlmState&) = delete;
    LlmState& operator=(const LlmState&) = delete;

    // "varnoth-session-{unix ms at creation}".
    const std::string& session_id() const { return session_id_; }

    // Lock only to copy the record whole or to replace it. The record holds the real key.
    Guarded<LlmConfig>& config() { return config_; }
    const Guarded<LlmConfig>& config() const { return config_; }

    // Model calls admitted in this run.
    Guarded<uint32_t>& session_call_count() { return session_call_count_; }
    // Merge key -> the call under way for it (identical concurrent prompts share one call).
    Guarded<std::unordered_map<std::string, std::shared_ptr<InFlightCall>>>& in_flight() { return in_flight_; }

    // Serialises saves of the settings: one save runs its file and keychain writes at a time.
    std::mutex& save_mutex() { return save_mutex_; }

    const std::filesystem::path& settings_file() const { return settings_file_; }
    SecretStore& keychain() const { return *keychain_; }
    const LlmEndpoints& endpoints() const { return options_.endpoints; }

    // Sends one request with the layer's CA file and time-outs (chat or probe) filled in. A
    // provider's refusal counts by its status even when its body breaks off (http_answer.hpp).
    http::StatusAnswer send_chat(http::Request request) const;
    http::StatusAnswer send_probe(http::Request request) const;

    std::chrono::steady_clock::time_point now() const;
    void sleep_for(std::chrono::milliseconds duration) const;

private:
    LlmStateOptions options_;
    std::filesystem::path settings_file_;
    std::shared_ptr<SecretStore> keychain_;
    std::string session_id_;
    Guarded<LlmConfig> config_;
    Guarded<uint32_t> session_call_count_{0};
    Guarded<std::unordered_map<std::string, std::shared_ptr<InFlightCall>>> in_flight_;
    std::mutex save_mutex_;
};

}  // namespace varnoth
