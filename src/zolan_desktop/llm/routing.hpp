// Plain decisions taken before any provider is called: effective limits, size and cost estimates,
// the chain of models to try, cache eligibility and the cache and merge keys of a prompt.
#pragma once
#include "llm/chat_types.hpp"
#include "llm/llm_config.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

// The limits a call and the budget status apply, whatever the settings hold.
struct EffectiveLlmLimits {
    double daily_budget_usd;
    double budget_alert_threshold;
    uint32_t per_query_max_tokens;
    uint32_t per_session_max_calls;
    bool enforce_budget_hard_limit;

    static EffectiveLlmLimits from(const LlmConfig& config);
};

// The four range rules shared by the save and the effective limits.
double clamp_daily_budget(double usd);
double clamp_alert_threshold(double fraction);
uint32_t clamp_per_query_max_tokens(uint32_t tokens);
uint32_t clamp_per_session_max_calls(uint32_t calls);

// Four characters per token, rounded up, saturating.
uint32_t estimate_tokens(std::string_view text);
// The system prompt plus every message's content (roles not counted), saturating.
uint32_t estimate_prompt_tokens(std::string_view system_prompt, const std::vector<ChatMessage>& messages);
// US dollars from the fixed price table.
double estimate_cost_usd(std::string_view provider, std::string_view model, uint32_t prompt_tokens,
                         uint32_t completion_tokens);

// The models to try, in order; never empty.
std::vector<std::string> routing_chain(const LlmConfig& config, std::string_view operation, uint32_t prompt_estimate,
                                       uint32_t attempt);
void push_unique_model(std::vector<std::string>& chain, std::set<std::string>& seen, std::string_view name);

bool provider_supports_prompt_cache(std::string_view provider);
bool operation_eligible_for_prompt_cache(std::string_view operation);

// 64 lower-case hex characters. Both read the texts exactly as sent.
std::string prompt_cache_signature(std::string_view provider, std::string_view model, std::string_view operation,
                                   std::string_view system_prompt, const std::vector<ChatMessage>& messages,
                                   bool json_mode);
std::string prompt_coalesce_signature(std::string_view provider, std::string_view model, std::string_view operation,
                                      std::string_view system_prompt, const std::vector<ChatMessage>& messages,
                                      bool json_mode);

}  // namespace varnoth
