// Reasoned SQL generation: the reasoning loop with a one-shot SQL generator and, when asked, a
// reviewer model. Both talk to the provider exchange directly, so no cap, budget, prompt cache,
// merging, model fallback or usage row applies to them.
#pragma once
#include "nl2sql/reasoning_loop.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;
class LlmState;
struct LlmConfig;

struct ReasonedSqlInput {
    std::vector<ChatMessage> messages;
    std::string schema_json;
    std::optional<std::string> decomposition_plan;
    std::optional<bool> compact_schema;  // absent: true
    std::optional<std::string> analysis_mode;
    std::optional<uint32_t> max_iterations;  // absent: 3
    std::optional<bool> enable_critic;       // absent: false
    std::optional<std::string> request_id;   // absent: 16 random hexadecimal digits
};

// Throws NotReady("Knowledge base not initialized") without a knowledge base, or the trace's
// start error.
ReasoningOutcome generate_sql_with_reasoning(const AppState& app, LlmState& llm, const ReasonedSqlInput& input);

// The generator: the model's reply to the chat (input messages, then the loop's directives). The
// question of the prompt is the newest user message, so on a repair it is the directive.
LlmOutcome generate_sql_inner(const AppState& app, LlmState& llm, const std::vector<ChatMessage>& messages,
                              const std::string& schema_json, const std::optional<std::string>& decomposition_plan,
                              const std::optional<std::string>& analysis_mode, std::optional<bool> compact_schema);

// The reviewer, with the settings of the run's start.
CriticAnswer default_llm_critic(LlmState& llm, const LlmConfig& config, const std::string& question,
                                const std::string& schema_json, const std::string& sql);

}  // namespace varnoth
