// The LLM layer's rows: one usage row per recorded model call, the usage statistics of a period
// and the prompt cache.
#pragma once
#include "memory/rows/llm_cache_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace memory {

struct LlmUsageRow {
    std::string provider;
    std::string model;
    std::string operation;
    std::int64_t prompt_tokens = 0;
    std::int64_t completion_tokens = 0;
    double total_cost_usd = 0.0;
    bool success = true;
    std::int64_t latency_ms = 0;
};

void log_llm_usage(const KnowledgeBase& kb, const LlmUsageRow& row);

// "today" (last 24 hours), "month" (30 days); anything else reports "week" (7 days).
LlmUsageStats get_llm_usage_stats(const KnowledgeBase& kb, const std::string& period);

// The sum of `total_cost_usd` over the last 24 hours: the "today" statistics' estimated_cost_usd
// alone, for the admission check of every model call.
double get_llm_spend_today(const KnowledgeBase& kb);

struct PromptCacheKey {
    std::string provider;  // as stored in the settings
    std::string model;
    std::string operation;
    std::string prompt_hash;
};

// The live cached answer for the key, its hit count raised; nothing when there is none.
std::optional<LlmPromptCacheRow> take_prompt_cache_hit(const KnowledgeBase& kb, const PromptCacheKey& key);
// Inserts the answer, or replaces the stored one and restarts its life (hit count kept).
void store_prompt_cache(const KnowledgeBase& kb, const PromptCacheKey& key, const std::string& response_text,
                        std::int64_t ttl_seconds);

}  // namespace memory
}  // namespace varnoth
