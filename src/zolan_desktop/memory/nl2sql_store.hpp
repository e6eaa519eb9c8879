// Store operations of natural-language to SQL: the stored conversation of a model session and
// schema, the decomposition plan cache and reasoning traces.
#pragma once
#include "common/json.hpp"
#include "memory/rows/llm_cache_rows.hpp"
#include "memory/rows/reasoning_trace_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// ---- llm_conversation_context
// The row of that key and signature whose time to live has not run out.
std::optional<LlmConversationContextRow> find_live_conversation(const KnowledgeBase& kb, const std::string& session_key,
                                                                const std::string& schema_signature);
void delete_conversation(const KnowledgeBase& kb, const std::string& session_key, const std::string& schema_signature);
// Inserts or replaces the messages; every write restarts the time to live.
void upsert_conversation(const KnowledgeBase& kb, const std::string& session_key, const std::string& schema_signature,
                         const std::string& messages_json, std::int64_t message_count, std::int64_t ttl_seconds);

// ---- llm_decomposition_cache
// The cached plan text; a found row has its hit counted before the caller reads the text.
std::optional<std::string> get_cached_decomposition_plan(const KnowledgeBase& kb, const std::string& goal_hash,
                                                         const std::string& schema_signature);
// A new row, or a new text for the row of that key (its id, hits and creation time stay).
void upsert_decomposition_plan_cache(const KnowledgeBase& kb, const std::string& goal_hash,
                                     const std::string& schema_signature, const std::string& plan_json);

// ---- reasoning traces
struct ReasoningTraceView {
    ReasoningTraceRow trace;
    std::vector<ReasoningIterationRow> iterations;  // by iteration, then creation

    Json to_json() const;  // {"trace", "iterations"}
};

// Opens a trace "in_progress", or reopens it keeping its iterations, final SQL and creation time.
void start_reasoning_trace(const KnowledgeBase& kb, const std::string& trace_id, const std::string& request_id,
                           const std::string& question, const std::string& schema_signature);
// The row (its created_at is set by the store), then the trace's highest iteration number (two
// statements).
void append_reasoning_iteration(const KnowledgeBase& kb, const ReasoningIterationRow& row);
// An unknown id changes nothing.
void finalize_reasoning_trace(const KnowledgeBase& kb, const std::string& trace_id, const std::string& outcome,
                              const std::optional<std::string>& final_sql);
std::optional<ReasoningTraceView> get_reasoning_trace(const KnowledgeBase& kb, const std::string& trace_id);
// The most recently created trace of the request.
std::optional<ReasoningTraceView> get_latest_reasoning_trace_for_request(const KnowledgeBase& kb,
                                                                         const std::string& request_id);
// "rating must be 'up' or 'down'" for anything else (exact comparison).
void record_reasoning_trace_feedback(const KnowledgeBase& kb, const std::string& trace_id, const std::string& rating,
                                     const std::optional<std::string>& comment);

}  // namespace memory
}  // namespace varnoth
