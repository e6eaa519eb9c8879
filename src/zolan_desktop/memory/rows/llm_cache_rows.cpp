/*
 * Holds the key tables for usage totals, prompt-cache hits and stored conversations. The schemas
 * nest in one place: the usage statistics contain a vector of per-model records, and those are
 * described by their own schema. Each table is a function-local static, built once on the first
 * call and then handed out by reference. A key string is tied to its member only by the pair in
 * the list, so a misspelled key still compiles.
 */
#include "zolan_desktop/memory/rows/llm_cache_rows.hpp"

namespace varnoth::memory {

const RecordSchema<LlmUsageByModel>& LlmUsageByModel::schema() {
    using R = LlmUsageByModel;
    // The call count is named calls here but total_calls in the overall statistics, and the split
    // into successful and failed calls exists only there.
    static const RecordSchema<R> s("LlmUsageByModel", KeyStyle::snake_case,
                                   {
                                       {"provider", &R::provider},
                                       {"model", &R::model},
                                       {"calls", &R::calls},
                                       {"prompt_tokens", &R::prompt_tokens},
                                       {"completion_tokens", &R::completion_tokens},
                                       {"estimated_cost_usd", &R::estimated_cost_usd},
                                       {"avg_latency_ms", &R::avg_latency_ms},
                                   });
    return s;
}

const RecordSchema<LlmUsageStats>& LlmUsageStats::schema() {
    using R = LlmUsageStats;
    // by_model is a plain vector and not an optional, so a period without usage is represented by
    // an empty list.
    static const RecordSchema<R> s("LlmUsageStats", KeyStyle::snake_case,
                                   {
                                       {"period", &R::period},
                                       {"total_calls", &R::total_calls},
                                       {"successful_calls", &R::successful_calls},
                                       {"failed_calls", &R::failed_calls},
                                       {"prompt_tokens", &R::prompt_tokens},
                                       {"completion_tokens", &R::completion_tokens},
                                       {"estimated_cost_usd", &R::estimated_cost_usd},
                                       {"avg_latency_ms", &R::avg_latency_ms},
                                       {"decomposition_cache_hits_total", &R::decomposition_cache_hits_total},
                                       {"by_model", &R::by_model},
                                   });
    return s;
}

const RecordSchema<LlmPromptCacheRow>& LlmPromptCacheRow::schema() {
    using R = LlmPromptCacheRow;
    // hit_count excludes the hit being served: a row read with 4 belongs to the fifth hit.
    static const RecordSchema<R> s("LlmPromptCacheRow", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"response_text", &R::response_text},
                                       {"hit_count", &R::hit_count},
                                   });
    return s;
}

const RecordSchema<LlmConversationContextRow>& LlmConversationContextRow::schema() {
    using R = LlmConversationContextRow;
    // message_count is a field of its own and is not computed from messages_json here, so a writer
    // has to change the two together.
    static const RecordSchema<R> s("LlmConversationContextRow", KeyStyle::snake_case,
                                   {
                                       {"messages_json", &R::messages_json},
                                       {"message_count", &R::message_count},
                                   });
    return s;
}

}  // namespace varnoth::memory
