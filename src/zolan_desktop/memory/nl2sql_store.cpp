/*
 * Stores what the question-to-SQL work keeps between calls: conversation contexts with a lifetime,
 * cached plans without one, and a trace of each reasoning run with its iterations and feedback.
 * Conversations and plans are keyed together with a schema signature, so a changed signature
 * simply misses the old rows. A trace is started, gains iterations and is then finalized; the
 * later steps update the row that the start created and change nothing there if it is absent.
 * Reading a trace joins the row with its iterations in a view that can be turned into JSON.
 */
#include "memory/nl2sql_store.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

#include <nlohmann/json.hpp>

#include <cstring>

namespace varnoth::memory {

std::optional<LlmConversationContextRow> find_live_conversation(const KnowledgeBase& kb, const std::string& session_key,
                                                                const std::string& schema_signature) {
    auto conn = kb.acquire();
    // The row lives while created_at plus its ttl lies strictly ahead of now, so a ttl of 0 is
    // never live. An expired row is left in place until it is deleted or overwritten.
    auto rows = conn->query(
        "SELECT messages_json, message_count FROM llm_conversation_context WHERE session_key = ?1 "
        "AND schema_signature = ?2 AND datetime(created_at, '+' || ttl_seconds || ' seconds') > datetime('now')",
        {session_key, schema_signature});
    if (!rows.next()) return std::nullopt;
    return read_record<LlmConversationContextRow>(rows);
}

void delete_conversation(const KnowledgeBase& kb, const std::string& session_key, const std::string& schema_signature) {
    auto conn = kb.acquire();
    conn->execute("DELETE FROM llm_conversation_context WHERE session_key = ?1 AND schema_signature = ?2",
                  {session_key, schema_signature});
}

void upsert_conversation(const KnowledgeBase& kb, const std::string& session_key, const std::string& schema_signature,
                         const std::string& messages_json, std::int64_t message_count, std::int64_t ttl_seconds) {
    auto conn = kb.acquire();
    // Each save restarts the life as well as replacing the messages, so an active conversation
    // does not run out: with a ttl of 1800, one saved at 10:00 and again at 10:20 lives until
    // 10:50, not 10:30.
    conn->execute(
        "INSERT INTO llm_conversation_context (session_key, schema_signature, messages_json, message_count, "
        "ttl_seconds) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(session_key, schema_signature) DO UPDATE SET "
        "messages_json = excluded.messages_json, message_count = excluded.message_count, "
        "ttl_seconds = excluded.ttl_seconds, created_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP",
        {session_key, schema_signature, messages_json, message_count, ttl_seconds});
}

// There is no expiry test: a plan is served until another replaces it. The hit count raised here
// is the one that the usage statistics add up across this table.
std::optional<std::string> get_cached_decomposition_plan(const KnowledgeBase& kb, const std::string& goal_hash,
                                                         const std::string& schema_signature) {
    auto conn = kb.acquire();
    std::int64_t id = 0;
    std::string plan;
    {
        // The block ends the SELECT before the UPDATE runs on the same connection; id and plan are
        // copied out because they are needed after it.
        auto rows = conn->query(
            "SELECT id, plan_json FROM llm_decomposition_cache WHERE goal_hash = ?1 AND schema_signature = ?2 LIMIT 1",
            {goal_hash, schema_signature});
        if (!rows.next()) return std::nullopt;
        id = rows.int64("id");
        plan = rows.text("plan_json");
    }
    conn->execute("UPDATE llm_decomposition_cache SET hit_count = hit_count + 1, updated_at = CURRENT_TIMESTAMP "
                  "WHERE id = ?1",
                  {id});
    return plan;
}

void upsert_decomposition_plan_cache(const KnowledgeBase& kb, const std::string& goal_hash,
                                     const std::string& schema_signature, const std::string& plan_json) {
    auto conn = kb.acquire();
    // Replacing a plan leaves hit_count and created_at alone, so hits on the earlier plan still
    // count.
    conn->execute("INSERT INTO llm_decomposition_cache (goal_hash, schema_signature, plan_json) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(goal_hash, schema_signature) DO UPDATE SET plan_json = excluded.plan_json, "
                  "updated_at = CURRENT_TIMESTAMP",
                  {goal_hash, schema_signature, plan_json});
}

Json ReasoningTraceView::to_json() const {
    Json out = Json::object();
    out["trace"] = record_to_json(trace);
    // Starts as an array, so a trace without iterations gives [] and not null.
    Json list = Json::array();
    for (const auto& row : iterations) list.push_back(record_to_json(row));
    out["iterations"] = std::move(list);
    return out;
}

void start_reasoning_trace(const KnowledgeBase& kb, const std::string& trace_id, const std::string& request_id,
                           const std::string& question, const std::string& schema_signature) {
    enforce_metadata_payload_size("reasoning_trace.question", question);
    auto conn = kb.acquire();
    // Starting again under a known trace_id reopens that trace as in_progress instead of failing;
    // the iteration count is not among the columns reset.
    conn->execute("INSERT INTO reasoning_trace (trace_id, request_id, question, schema_signature, outcome, iterations) "
                  "VALUES (?1, ?2, ?3, ?4, 'in_progress', 0) ON CONFLICT(trace_id) DO UPDATE SET "
                  "request_id = excluded.request_id, question = excluded.question, "
                  "schema_signature = excluded.schema_signature, outcome = 'in_progress', updated_at = datetime('now')",
                  {trace_id, request_id, question, schema_signature});
}

void append_reasoning_iteration(const KnowledgeBase& kb, const ReasoningIterationRow& row) {
    if (row.sql) enforce_metadata_payload_size("reasoning_iteration.sql", *row.sql);
    if (row.validator_hint) enforce_metadata_payload_size("reasoning_iteration.validator_hint", *row.validator_hint);
    auto conn = kb.acquire();
    conn->execute("INSERT INTO reasoning_trace_iteration (iteration_id, trace_id, iteration, phase, sql, "
                  "validator_code, validator_hint, critic_verdict, critic_reasons, repair_class, repair_prompt) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                  {row.iteration_id, row.trace_id, row.iteration, row.phase, row.sql, row.validator_code,
                   row.validator_hint, row.critic_verdict, row.critic_reasons, row.repair_class, row.repair_prompt});
    // The two-argument MAX keeps the highest iteration number seen, not a count of rows: several
    // phases of iteration 2 leave it at 2, and a late row for iteration 1 does not lower it.
    conn->execute("UPDATE reasoning_trace SET iterations = MAX(iterations, ?2), updated_at = datetime('now') "
                  "WHERE trace_id = ?1",
                  {row.trace_id, row.iteration});
}

void finalize_reasoning_trace(const KnowledgeBase& kb, const std::string& trace_id, const std::string& outcome,
                              const std::optional<std::string>& final_sql) {
    auto conn = kb.acquire();
    // An absent final_sql is written as NULL, replacing any value stored before. An unknown
    // trace_id matches no row and raises no error here.
    conn->execute("UPDATE reasoning_trace SET outcome = ?2, final_sql = ?3, updated_at = datetime('now') "
                  "WHERE trace_id = ?1",
                  {trace_id, outcome, final_sql});
}

namespace {

// Selects the columns of a ReasoningTraceRow and ends in a space, so each use appends its own
// WHERE clause as a literal and the values stay bound parameters.
#define TRACE_COLUMNS \
    "SELECT trace_id, request_id, question, schema_signature, final_sql, outcome, iterations, created_at, " \
    "updated_at FROM reasoning_trace "

ReasoningTraceView with_iterations(const KnowledgeBase& kb, ReasoningTraceRow trace) {
    // The trace is moved into the view first, so the query below must take the id from view.trace;
    // the parameter has been emptied by then.
    ReasoningTraceView view{std::move(trace), {}};
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT iteration_id, trace_id, iteration, phase, sql, validator_code, validator_hint, critic_verdict, "
        "critic_reasons, repair_class, repair_prompt, created_at FROM reasoning_trace_iteration WHERE trace_id = ?1 "
        "ORDER BY iteration ASC, created_at ASC",
        {view.trace.trace_id});
    while (rows.next()) view.iterations.push_back(read_record<ReasoningIterationRow>(rows));
    return view;
}

// Binds one value as ?1 and reads one row. Its connection is given back on return, before
// with_iterations acquires another, so a trace lookup holds one at a time.
std::optional<ReasoningTraceRow> first_trace(const KnowledgeBase& kb, std::string_view sql, const std::string& value) {
    auto conn = kb.acquire();
    auto rows = conn->query(sql, {value});
    if (!rows.next()) return std::nullopt;
    return read_record<ReasoningTraceRow>(rows);
}

}  // namespace

std::optional<ReasoningTraceView> get_reasoning_trace(const KnowledgeBase& kb, const std::string& trace_id) {
    auto trace = first_trace(kb, TRACE_COLUMNS "WHERE trace_id = ?1", trace_id);
    if (!trace) return std::nullopt;
    return with_iterations(kb, std::move(*trace));
}

std::optional<ReasoningTraceView> get_latest_reasoning_trace_for_request(const KnowledgeBase& kb,
                                                                         const std::string& request_id) {
    // Several traces may carry the same request_id; the newest by creation time wins, even if an
    // older one was updated later.
    auto trace = first_trace(kb, TRACE_COLUMNS "WHERE request_id = ?1 ORDER BY created_at DESC LIMIT 1", request_id);
    if (!trace) return std::nullopt;
    return with_iterations(kb, std::move(*trace));
}

void record_reasoning_trace_feedback(const KnowledgeBase& kb, const std::string& trace_id, const std::string& rating,
                                     const std::optional<std::string>& comment) {
    // The comparison is exact, so "Up" or an empty rating is refused before anything is written.
    if (rating != "up" && rating != "down") throw InvalidInput("rating must be 'up' or 'down'");
    std::uint32_t random = 0;
    const std::string bytes = crypto::random_bytes(sizeof random);
    std::memcpy(&random, bytes.data(), sizeof random);
    // The time alone could repeat within a millisecond; 32 random bits make a clash unlikely.
    // Every call inserts a new row, so a trace can gather several ratings and a later one does not
    // replace an earlier one.
    const std::string feedback_id = "fb_" + std::to_string(time::now_unix_ms()) + "_" + std::to_string(random);
    auto conn = kb.acquire();
    conn->execute("INSERT INTO reasoning_trace_feedback (feedback_id, trace_id, rating, comment) VALUES (?1, ?2, ?3, ?4)",
                  {feedback_id, trace_id, rating, comment});
}

}  // namespace varnoth::memory
