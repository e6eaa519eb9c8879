/*
 * Stores agent runs and what belongs to them in SQLite: steps, events, step artifacts, checkpoints
 * and trace spans, tied together by run_id and step_index. Many operations come as a pair, where
 * the KnowledgeBase overload acquires a connection and forwards to the Connection overload that
 * holds the SQL. The Connection form lets a caller put several writes into one transaction;
 * nothing here opens one itself. A run starts as 'planned', its steps are upserted, then picked,
 * claimed and updated through their status column, which the queries for runnable and failed steps
 * read.
 */
#include "memory/agent_run_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

// The one column list for step reads, so each query built by steps_where returns the columns that
// read_record<AgentStepRow> is given. A field added to the row needs its column here.
constexpr const char* kStepColumns =
    "run_id, step_index, title, tool_name, input_json, output_json, status, approval_required, approved, "
    "retry_count, error_message, created_at, updated_at";

// The condition is pasted into the SQL as it stands and may carry ORDER BY and LIMIT. Pass fixed
// text only and bind values through ?1, ?2, as the callers below do.
std::string steps_where(const std::string& condition) {
    return std::string("SELECT ") + kStepColumns + " FROM agent_steps WHERE " + condition;
}

// SQLite has no boolean type, so flags are stored as 1 and 0; the CASE expressions further down
// compare with = 1.
long long flag(bool value) { return value ? 1 : 0; }

}  // namespace

void create_agent_run(const KnowledgeBase& kb, const std::string& run_id, const std::string& goal,
                      const std::string& schema_signature, const std::string& lane, bool require_human_approval) {
    auto conn = kb.acquire();
    create_agent_run(*conn, run_id, goal, schema_signature, lane, require_human_approval);
}

// A plain INSERT without a conflict clause: run_id is the primary key, so a second run with the
// same id is rejected by the database and the first stays untouched. The status is fixed to
// 'planned' here and changes through update_agent_run_status.
void create_agent_run(Connection& conn, const std::string& run_id, const std::string& goal,
                      const std::string& schema_signature, const std::string& lane, bool require_human_approval) {
    enforce_metadata_payload_size("agent_runs.goal", goal);
    enforce_metadata_payload_size("agent_runs.schema_signature", schema_signature);
    enforce_metadata_payload_size("agent_runs.lane", lane);
    conn.execute(
        "INSERT INTO agent_runs (run_id, goal, schema_signature, lane, status, require_human_approval) "
        "VALUES (?1, ?2, ?3, ?4, 'planned', ?5)",
        {run_id, goal, schema_signature, lane, flag(require_human_approval)});
}

std::optional<AgentRunRow> get_agent_run(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    return get_agent_run(*conn, run_id);
}

// On the caller's connection this also sees that caller's own uncommitted writes, which the
// overload above, with a connection it acquires itself, need not see.
std::optional<AgentRunRow> get_agent_run(Connection& conn, const std::string& run_id) {
    auto rows = conn.query(
        "SELECT run_id, goal, schema_signature, lane, status, require_human_approval, last_error, "
        "context_bundle_hash, created_at, updated_at FROM agent_runs WHERE run_id = ?1",
        {run_id});
    if (!rows.next()) return std::nullopt;
    return read_record<AgentRunRow>(rows);
}

// last_error is overwritten each time, so passing nullopt clears the error of an earlier status.
// The status text is not checked against a list, but list_unended_agent_run_ids treats exactly
// 'completed' and 'failed' as ended, so a run must finish on one of those two spellings. An
// unknown run_id changes no row and is not reported.
void update_agent_run_status(Connection& conn, const std::string& run_id, const std::string& status,
                             const std::optional<std::string>& last_error) {
    if (last_error) enforce_metadata_payload_size("agent_runs.last_error", *last_error);
    conn.execute(
        "UPDATE agent_runs SET status = ?2, last_error = ?3, updated_at = CURRENT_TIMESTAMP WHERE run_id = ?1",
        {run_id, status, last_error});
}

void update_agent_run_status(const KnowledgeBase& kb, const std::string& run_id, const std::string& status,
                             const std::optional<std::string>& last_error) {
    auto conn = kb.acquire();
    update_agent_run_status(*conn, run_id, status, last_error);
}

void set_agent_run_context_bundle_hash(Connection& conn, const std::string& run_id, const std::string& hash) {
    enforce_metadata_payload_size("agent_runs.context_bundle_hash", hash);
    conn.execute(
        "UPDATE agent_runs SET context_bundle_hash = ?2, updated_at = CURRENT_TIMESTAMP WHERE run_id = ?1",
        {run_id, hash});
}

// Keyed on (run_id, step_index): planning an index again replaces the title, tool, input, status
// and approval requirement in place instead of adding a second row. retry_count and created_at are
// not in the update list and keep their values.
void upsert_agent_step(Connection& conn, const std::string& run_id, const AgentStepPlan& step) {
    enforce_metadata_payload_size("agent_steps.input_json", step.input_json);
    conn.execute(
        "INSERT INTO agent_steps (run_id, step_index, title, tool_name, input_json, status, approval_required, "
        "approved) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0) ON CONFLICT(run_id, step_index) DO UPDATE SET "
        "title = excluded.title, tool_name = excluded.tool_name, input_json = excluded.input_json, "
        "status = excluded.status, approval_required = excluded.approval_required, updated_at = CURRENT_TIMESTAMP",
        {run_id, static_cast<long long>(step.step_index), step.title, step.tool_name, step.input_json, step.status,
         flag(step.approval_required)});
}

void upsert_agent_step(const KnowledgeBase& kb, const std::string& run_id, const AgentStepPlan& step) {
    auto conn = kb.acquire();
    upsert_agent_step(*conn, run_id, step);
}

std::vector<AgentStepRow> list_agent_steps(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    return list_agent_steps(*conn, run_id);
}

// Sorted by step_index, the order in which steps run, not by when the rows were written. An
// unknown run gives an empty list.
std::vector<AgentStepRow> list_agent_steps(Connection& conn, const std::string& run_id) {
    auto rows = conn.query(steps_where("run_id = ?1 ORDER BY step_index ASC"), {run_id});
    return read_records<AgentStepRow>(rows);
}

std::optional<AgentStepRow> get_agent_step(Connection& conn, const std::string& run_id, std::int64_t step_index) {
    auto rows = conn.query(steps_where("run_id = ?1 AND step_index = ?2"), {run_id, static_cast<long long>(step_index)});
    if (!rows.next()) return std::nullopt;
    return read_record<AgentStepRow>(rows);
}

std::optional<AgentStepRow> get_next_runnable_agent_step(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    return get_next_runnable_agent_step(*conn, run_id);
}

// Picks the lowest index whose status is 'pending' or 'approved': with step 0 'completed', 1
// 'pending' and 2 'approved' it returns step 1. It looks at status alone. A failed step earlier in
// the run does not hold back later ones, and approval_required is returned in the row for the
// caller to judge. Reading reserves nothing; claim_agent_step does that.
std::optional<AgentStepRow> get_next_runnable_agent_step(Connection& conn, const std::string& run_id) {
    auto rows = conn.query(
        steps_where("run_id = ?1 AND status IN ('pending', 'approved') ORDER BY step_index ASC LIMIT 1"), {run_id});
    if (!rows.next()) return std::nullopt;
    return read_record<AgentStepRow>(rows);
}

// The counterpart to get_next_runnable_agent_step, which passes over these two statuses. A
// rejected approval counts like a failure because set_agent_step_approval writes 'rejected' into
// the same column.
std::optional<AgentStepRow> get_first_failed_agent_step(Connection& conn, const std::string& run_id) {
    auto rows = conn.query(
        steps_where("run_id = ?1 AND status IN ('failed', 'rejected') ORDER BY step_index ASC LIMIT 1"), {run_id});
    if (!rows.next()) return std::nullopt;
    return read_record<AgentStepRow>(rows);
}

// Opens a gap of `by` indexes behind after_index, for instance to insert new steps there. Call it
// inside a transaction: stopping between the statements would leave negative indexes, or artifacts
// and spans that point at the wrong step. With after_index at -1 or higher and `by` above zero,
// each new index is at least 1, so its negated form cannot meet a row that stays in place.
void shift_agent_steps_after(Connection& conn, const std::string& run_id, std::int64_t after_index, std::int64_t by) {
    const SqlParams params{run_id, static_cast<long long>(after_index), static_cast<long long>(by)};
    // Two passes keep the unique (run, index) pair free of clashes while the step rows move.
    conn.execute("UPDATE agent_steps SET step_index = -(step_index + ?3) WHERE run_id = ?1 AND step_index > ?2",
                 params);
    // With after_index 2 and by 1, steps 3 and 4 became -4 and -5 in the first pass and become 4
    // and 5 here. Adding 1 directly could have moved 3 onto 4 while 4 was still taken. This pass
    // flips every negative index of the run, so negative values must not be used for anything
    // else.
    conn.execute("UPDATE agent_steps SET step_index = -step_index, updated_at = CURRENT_TIMESTAMP "
                 "WHERE run_id = ?1 AND step_index < 0",
                 {run_id});
    // Artifacts refer to their step by index, so they must move by the same amount or they would
    // show up under a different step.
    conn.execute("UPDATE agent_step_artifacts SET step_index = step_index + ?3 WHERE run_id = ?1 AND step_index > ?2",
                 params);
    // Spans logged without a step have a NULL index; NULL > ?2 is not true in SQL, so they stay as
    // they are.
    conn.execute("UPDATE agent_trace_spans SET step_index = step_index + ?3 WHERE run_id = ?1 AND step_index > ?2",
                 params);
}

// The two optional values behave differently. A null output_json keeps the output already stored,
// so a mere status change does not erase it, while a null error_message clears the old error.
void update_agent_step_execution(Connection& conn, const std::string& run_id, std::int64_t step_index,
                                 const std::string& status, const std::optional<std::string>& output_json,
                                 const std::optional<std::string>& error_message) {
    if (output_json) enforce_metadata_payload_size("agent_steps.output_json", *output_json);
    if (error_message) enforce_metadata_payload_size("agent_steps.error_message", *error_message);
    conn.execute(
        "UPDATE agent_steps SET status = ?3, output_json = COALESCE(?4, output_json), error_message = ?5, "
        "updated_at = CURRENT_TIMESTAMP WHERE run_id = ?1 AND step_index = ?2",
        {run_id, static_cast<long long>(step_index), status, output_json, error_message});
}

void update_agent_step_execution(const KnowledgeBase& kb, const std::string& run_id, std::int64_t step_index,
                                 const std::string& status, const std::optional<std::string>& output_json,
                                 const std::optional<std::string>& error_message) {
    auto conn = kb.acquire();
    update_agent_step_execution(*conn, run_id, step_index, status, output_json, error_message);
}

// Compare and swap on the status, done in one UPDATE. When two callers try to move the same step
// out of 'pending', the first changes one row and gets true; the second no longer finds
// from_status and gets false. A separate read and write would let both through. The two statuses
// must differ, or a repeated claim would match again. The old error is cleared with the claim.
bool claim_agent_step(Connection& conn, const std::string& run_id, std::int64_t step_index,
                      const std::string& from_status, const std::string& to_status) {
    return conn.execute(
               "UPDATE agent_steps SET status = ?4, error_message = NULL, updated_at = CURRENT_TIMESTAMP "
               "WHERE run_id = ?1 AND step_index = ?2 AND status = ?3",
               {run_id, static_cast<long long>(step_index), from_status, to_status}) == 1;
}

bool claim_agent_step(const KnowledgeBase& kb, const std::string& run_id, std::int64_t step_index,
                      const std::string& from_status, const std::string& to_status) {
    auto conn = kb.acquire();
    return claim_agent_step(*conn, run_id, step_index, from_status, to_status);
}

// Writes the approved flag and the status in one statement so they cannot disagree. Approval makes
// the step visible to get_next_runnable_agent_step, and rejection makes it visible to
// get_first_failed_agent_step.
void set_agent_step_approval(Connection& conn, const std::string& run_id, std::int64_t step_index, bool approved) {
    conn.execute(
        "UPDATE agent_steps SET approved = ?3, status = CASE WHEN ?3 = 1 THEN 'approved' ELSE 'rejected' END, "
        "updated_at = CURRENT_TIMESTAMP WHERE run_id = ?1 AND step_index = ?2",
        {run_id, static_cast<long long>(step_index), flag(approved)});
}

// Events are only added, not updated, in this store. A nullopt step_index is stored as NULL and
// marks an event of the run as a whole.
void log_agent_event(Connection& conn, const std::string& run_id, std::optional<std::int64_t> step_index,
                     const std::string& event_type, const std::string& payload_json) {
    enforce_metadata_payload_size("agent_events.payload_json", payload_json);
    conn.execute("INSERT INTO agent_events (run_id, step_index, event_type, payload_json) VALUES (?1, ?2, ?3, ?4)",
                 {run_id, step_index, event_type, payload_json});
}

void log_agent_event(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> step_index,
                     const std::string& event_type, const std::string& payload_json) {
    auto conn = kb.acquire();
    log_agent_event(*conn, run_id, step_index, event_type, payload_json);
}

std::vector<AgentEventRow> list_agent_events(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    return list_agent_events(*conn, run_id);
}

// Oldest first; id decides between events that carry the same created_at, which a timestamp alone
// could return in either order.
std::vector<AgentEventRow> list_agent_events(Connection& conn, const std::string& run_id) {
    auto rows = conn.query(
        "SELECT run_id, step_index, event_type, payload_json, created_at FROM agent_events WHERE run_id = ?1 "
        "ORDER BY created_at ASC, id ASC",
        {run_id});
    return read_records<AgentEventRow>(rows);
}

// Adds a row on each call, so the artifacts of earlier attempts stay beside those of a retry;
// attempt_index and phase tell them apart.
void log_agent_step_artifact(Connection& conn, const std::string& run_id, std::int64_t step_index,
                             std::int64_t attempt_index, const std::string& phase, const std::string& payload_json) {
    enforce_metadata_payload_size("agent_step_artifacts.payload_json", payload_json);
    conn.execute(
        "INSERT INTO agent_step_artifacts (run_id, step_index, attempt_index, phase, payload_json) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {run_id, static_cast<long long>(step_index), static_cast<long long>(attempt_index), phase, payload_json});
}

void log_agent_step_artifact(const KnowledgeBase& kb, const std::string& run_id, std::int64_t step_index,
                             std::int64_t attempt_index, const std::string& phase, const std::string& payload_json) {
    auto conn = kb.acquire();
    log_agent_step_artifact(*conn, run_id, step_index, attempt_index, phase, payload_json);
}

std::vector<AgentStepArtifactRow> list_agent_step_artifacts_for_run(const KnowledgeBase& kb,
                                                                    const std::string& run_id) {
    auto conn = kb.acquire();
    return list_agent_step_artifacts_for_run(*conn, run_id);
}

// Grouped by step, then by attempt: step 0 attempt 0, step 0 attempt 1, step 1 attempt 0. An
// artifact of a late retry therefore comes before those of the next step, even if it was written
// after them.
std::vector<AgentStepArtifactRow> list_agent_step_artifacts_for_run(Connection& conn, const std::string& run_id) {
    auto rows = conn.query(
        "SELECT run_id, step_index, attempt_index, phase, payload_json, created_at FROM agent_step_artifacts "
        "WHERE run_id = ?1 ORDER BY step_index ASC, attempt_index ASC, created_at ASC, id ASC",
        {run_id});
    return read_records<AgentStepArtifactRow>(rows);
}

std::int64_t create_agent_checkpoint(const KnowledgeBase& kb, const std::string& run_id, const std::string& name,
                                     std::int64_t step_index, const std::optional<std::string>& note,
                                     const std::string& snapshot_json) {
    // The sizes are checked before the connection is acquired, so a refused snapshot or note does
    // not take one.
    enforce_metadata_payload_size("agent_checkpoints.snapshot_json", snapshot_json);
    if (note) enforce_metadata_payload_size("agent_checkpoints.note", *note);
    auto conn = kb.acquire();
    conn->execute(
        "INSERT INTO agent_checkpoints (run_id, name, step_index, note, snapshot_json) VALUES (?1, ?2, ?3, ?4, ?5)",
        {run_id, name, static_cast<long long>(step_index), note, snapshot_json});
    // SQLite keeps the last rowid per connection, so it has to be read from the same conn, before
    // any other insert on it.
    return conn->last_insert_rowid();
}

// Both ids must match: a checkpoint id that belongs to another run gives nullopt.
std::optional<AgentCheckpointRow> get_agent_checkpoint(const KnowledgeBase& kb, const std::string& run_id,
                                                       std::int64_t checkpoint_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT id, run_id, name, step_index, note, snapshot_json, created_at FROM agent_checkpoints "
        "WHERE run_id = ?1 AND id = ?2",
        {run_id, static_cast<long long>(checkpoint_id)});
    if (!rows.next()) return std::nullopt;
    return read_record<AgentCheckpointRow>(rows);
}

// Newest first. The limit goes to SQLite as given, where 0 returns no rows and a negative number
// means no limit.
std::vector<AgentCheckpointRow> list_agent_checkpoints(const KnowledgeBase& kb, const std::string& run_id,
                                                       std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT id, run_id, name, step_index, note, snapshot_json, created_at FROM agent_checkpoints "
        "WHERE run_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
        {run_id, static_cast<long long>(limit)});
    return read_records<AgentCheckpointRow>(rows);
}

// The duration is stored as passed in, not worked out here from the two times, so the caller has
// to keep the three values consistent. A nullopt step_index marks a span that belongs to no step.
void insert_agent_trace_span(Connection& conn, const std::string& run_id, std::optional<std::int64_t> step_index,
                             const std::string& tool_name, std::int64_t started_at_ms, std::int64_t finished_at_ms,
                             std::int64_t duration_ms, const std::string& payload_json) {
    enforce_metadata_payload_size("agent_trace_spans.payload_json", payload_json);
    conn.execute(
        "INSERT INTO agent_trace_spans (run_id, step_index, tool_name, started_at_ms, finished_at_ms, duration_ms, "
        "payload_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {run_id, step_index, tool_name, static_cast<long long>(started_at_ms), static_cast<long long>(finished_at_ms),
         static_cast<long long>(duration_ms), payload_json});
}

void insert_agent_trace_span(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> step_index,
                             const std::string& tool_name, std::int64_t started_at_ms, std::int64_t finished_at_ms,
                             std::int64_t duration_ms, const std::string& payload_json) {
    auto conn = kb.acquire();
    insert_agent_trace_span(*conn, run_id, step_index, tool_name, started_at_ms, finished_at_ms, duration_ms, payload_json);
}

// Ordered by id descending, so the span inserted last comes first, whatever its start time. The
// limit is clamped: 0 gives 1 row and 9000 gives at most 500.
std::vector<AgentTraceSpanRow> list_agent_trace_spans(const KnowledgeBase& kb, const std::string& run_id,
                                                      std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT id, run_id, step_index, tool_name, started_at_ms, finished_at_ms, duration_ms, payload_json, "
        "created_at FROM agent_trace_spans WHERE run_id = ?1 ORDER BY id DESC LIMIT ?2",
        {run_id, static_cast<long long>(std::clamp<std::int64_t>(limit, 1, 500))});
    return read_records<AgentTraceSpanRow>(rows);
}

// Runs of any status, newest first, with rowid deciding between runs created at the same time. As
// in list_agent_checkpoints, the limit is not clamped.
std::vector<std::string> list_agent_run_ids(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT run_id FROM agent_runs ORDER BY created_at DESC, rowid DESC LIMIT ?1",
                            {static_cast<long long>(limit)});
    std::vector<std::string> ids;
    while (rows.next()) ids.push_back(rows.text("run_id"));
    return ids;
}

std::vector<std::string> list_unended_agent_run_ids(Connection& conn, const std::string& prefix) {
    // A range on the primary key: the ids from the prefix up to the prefix with its last byte raised.
    std::string past = prefix;
    while (!past.empty() && static_cast<unsigned char>(past.back()) == 0xFF) past.pop_back();
    // For the prefix "ab" the bound is "ac", so "ab" and "ab7" match and "ac" does not. A trailing
    // 0xFF cannot be raised and was dropped above, so the byte before it is raised instead. The
    // cast to unsigned char keeps the sum in range where char is signed.
    if (!past.empty()) past.back() = static_cast<char>(static_cast<unsigned char>(past.back()) + 1);
    // If no byte was left to raise, ?2 is empty and the upper bound is switched off. Any status
    // other than the two end states counts as unended, including 'planned' for a run that has not
    // begun.
    auto rows = conn.query("SELECT run_id FROM agent_runs WHERE run_id >= ?1 AND (?2 = '' OR run_id < ?2) "
                           "AND status NOT IN ('completed', 'failed') ORDER BY run_id",
                           {prefix, past});
    std::vector<std::string> ids;
    while (rows.next()) ids.push_back(rows.text("run_id"));
    return ids;
}

// Rewinds the run from from_index on, that step included, and returns how many steps changed: from
// 2 in a run with steps 0 to 4 gives 3. Steps that need approval must be approved again, others
// keep their flag. retry_count, events and artifacts stay as a record of the earlier pass.
std::int64_t reset_agent_steps_from(Connection& conn, const std::string& run_id, std::int64_t from_index) {
    return conn.execute(
        "UPDATE agent_steps SET status = 'pending', output_json = NULL, error_message = NULL, "
        "approved = CASE WHEN approval_required = 1 THEN 0 ELSE approved END, updated_at = CURRENT_TIMESTAMP "
        "WHERE run_id = ?1 AND step_index >= ?2",
        {run_id, static_cast<long long>(from_index)});
}

// A null title or input_json leaves that column alone, but the step goes back to 'pending' either
// way. In an UPDATE, SQLite works out the right-hand sides from the old row, so the approval test
// compares the new input with the stored one even though input_json is set first. Sending the same
// text again, or only a new title, keeps the approval. IS NOT is used because it also gives a
// plain true or false when the stored input is NULL.
void update_agent_step_plan(Connection& conn, const std::string& run_id, std::int64_t step_index,
                            const std::optional<std::string>& title, const std::optional<std::string>& input_json) {
    if (input_json) enforce_metadata_payload_size("agent_steps.input_json", *input_json);
    // The edited step runs again: an output or error of the old plan no longer matches it. A new
    // input is a new step for the reviewer, so its approval does not carry over.
    conn.execute(
        "UPDATE agent_steps SET title = COALESCE(?3, title), input_json = COALESCE(?4, input_json), "
        "approved = CASE WHEN ?4 IS NOT NULL AND ?4 IS NOT input_json THEN 0 ELSE approved END, "
        "status = 'pending', output_json = NULL, error_message = NULL, updated_at = CURRENT_TIMESTAMP "
        "WHERE run_id = ?1 AND step_index = ?2",
        {run_id, static_cast<long long>(step_index), title, input_json});
}

// The count is raised inside the UPDATE rather than read and written back, so two retries add 2
// and neither is lost. Back at 'pending', the step can be picked by get_next_runnable_agent_step
// again.
void retry_agent_step_row(Connection& conn, const std::string& run_id, std::int64_t step_index) {
    conn.execute(
        "UPDATE agent_steps SET retry_count = retry_count + 1, status = 'pending', error_message = NULL, "
        "updated_at = CURRENT_TIMESTAMP WHERE run_id = ?1 AND step_index = ?2",
        {run_id, static_cast<long long>(step_index)});
}


}  // namespace varnoth::memory
