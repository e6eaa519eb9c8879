// The process-wide LLM state: the run's session id, the settings behind their own lock, the call
// counter and the table of model calls in flight. Built once at start; lives until exit.
#pragma once
#include "common/guarded.hpp"
#include "llm/llm_config.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace varnoth {

// The shared slot of one model call under way; defined by the model-call entry point.
struct InFlightCall;

class LlmState {
public:
    // Reads the settings file at its usual place (see llm_settings_path()).
    LlmState();
    // Reads the given settings file instead (tests point it at a temporary HOME).
    explicit LlmState(const std::filesystem::path& settings_file);

    // "varnoth-session-{unix ms at creation}".
    const std::string& session_id() const { return session_id_; }

    // Lock only to copy the record whole or to replace it.
    Guarded<LlmConfig>& config() { return config_; }
    const Guarded<LlmConfig>& config() const { return config_; }

    // Model calls made in this run.
    Guarded<uint32_t>& session_call_count() { return session_call_count_; }
    // Request key -> the call under way for it (identical concurrent prompts share one call).
    Guarded<std::unordered_map<std::string, std::shared_ptr<InFlightCall>>>& in_flight() { return in_flight_; }

private:
    std::string session_id_;
    Guarded<LlmConfig> config_;
    Guarded<uint32_t> session_call_count_{0};
    Guarded<std::unordered_map<std::string, std::shared_ptr<InFlightCall>>> in_flight_;
};

}  // namespace varnoth
