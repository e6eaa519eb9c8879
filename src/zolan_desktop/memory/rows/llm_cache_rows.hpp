// Records read from the LLM tables: per-model usage totals of a window (an aggregate, not a
// stored row), a prompt-cache hit and a stored conversation. Only the usage totals have a JSON
// form, as the elements of the usage statistics' `by_model` list.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnoth::memory {

// The aggregate query must name its result columns after these fields.
struct LlmUsageByModel {
    std::string provider;
    std::string model;
    std::int64_t calls = 0;
    std::int64_t prompt_tokens = 0;
    std::int64_t completion_tokens = 0;
    double estimated_cost_usd = 0.0;
    double avg_latency_ms = 0.0;

    static const RecordSchema<LlmUsageByModel>& schema();
};

// Usage totals of a period (last 24 hours, 7 or 30 days) with one entry per provider and model.
struct LlmUsageStats {
    std::string period;
    std::int64_t total_calls = 0;
    std::int64_t successful_calls = 0;
    std::int64_t failed_calls = 0;
    std::int64_t prompt_tokens = 0;
    std::int64_t completion_tokens = 0;
    double estimated_cost_usd = 0.0;
    double avg_latency_ms = 0.0;
    std::int64_t decomposition_cache_hits_total = 0;
    std::vector<LlmUsageByModel> by_model;

    static const RecordSchema<LlmUsageStats>& schema();
};

struct LlmPromptCacheRow {
    std::int64_t id = 0;
    std::string response_text;
    std::int64_t hit_count = 0;  // the count before this hit

    static const RecordSchema<LlmPromptCacheRow>& schema();
};

struct LlmConversationContextRow {
    std::string messages_json;
    std::int64_t message_count = 0;

    static const RecordSchema<LlmConversationContextRow>& schema();
};

}  // namespace varnoth::memory
