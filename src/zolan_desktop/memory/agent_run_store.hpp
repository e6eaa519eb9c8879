// The agent-run tables: runs, their planned steps, the event log, step artifacts, checkpoints and
// trace spans. Each operation is one statement; callers that change several rows at once use the
// transaction forms below.
#pragma once
#include "memory/rows/agent_run_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

// A step as planned: what run creation and re-planning write.
struct AgentStepPlan {
    std::int64_t step_index = 0;
    std::string title;
    std::string tool_name;
    std::string input_json;
    std::string status = "pending";
    bool approval_required = false;
};

void create_agent_run(const KnowledgeBase& kb, const std::string& run_id, const std::string& goal,
                      const std::string& schema_signature, const std::string& lane, bool require_human_approval);
std::optional<AgentRunRow> get_agent_run(const KnowledgeBase& kb, const std::string& run_id);
std::optional<AgentRunRow> get_agent_run(Connection& conn, const std::string& run_id);
// An absent last error clears a stored one.
void update_agent_run_status(const KnowledgeBase& kb, const std::string& run_id, const std::string& status,
                             const std::optional<std::string>& last_error = std::nullopt);
void create_agent_run(Connection& conn, const std::string& run_id, const std::string& goal,
                      const std::string& schema_signature, const std::string& lane, bool require_human_approval);
void set_agent_run_context_bundle_hash(Connection& conn, const std::string& run_id, const std::string& hash);

// A new (run, index) starts unapproved with no output; an existing one keeps approved, retry count,
// output and error, and takes the new title, tool, input, status and approval flag.
void upsert_agent_step(const KnowledgeBase& kb, const std::string& run_id, const AgentStepPlan& step);
void upsert_agent_step(Connection& conn, const std::string& run_id, const AgentStepPlan& step);
std::vector<AgentStepRow> list_agent_steps(const KnowledgeBase& kb, const std::string& run_id);
std::vector<AgentStepRow> list_agent_steps(Connection& conn, const std::string& run_id);
std::optional<AgentStepRow> get_agent_step(Connection& conn, const std::string& run_id, std::int64_t step_index);
// The lowest "pending" or "approved" step.
std::optional<AgentStepRow> get_next_runnable_agent_step(const KnowledgeBase& kb, const std::string& run_id);
// An absent output keeps the stored one; the error message is always replaced.
void update_agent_step_execution(const KnowledgeBase& kb, const std::string& run_id, std::int64_t step_index,
                                 const std::string& status, const std::optional<std::string>& output_json,
                                 const std::optional<std::string>& error_message);
// Moves the step from `from_status` to `to_status` only when it still has that status; false when
// another call got there first.
bool claim_agent_step(const KnowledgeBase& kb, const std::string& run_id, std::int64_t step_index,
                      const std::string& from_status, const std::string& to_status);
void set_agent_step_approval(Connection& conn, const std::string& run_id, std::int64_t step_index, bool approved);

void log_agent_event(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> step_index,
                     const std::string& event_type, const std::string& payload_json);
void log_agent_event(Connection& conn, const std::string& run_id, std::optional<std::int64_t> step_index,
                     const std::string& event_type, const std::string& payload_json);
// Oldest first; events of one second keep their insertion order.
std::vector<AgentEventRow> list_agent_events(const KnowledgeBase& kb, const std::string& run_id);
std::vector<AgentEventRow> list_agent_events(Connection& conn, const std::string& run_id);

void log_agent_step_artifact(const KnowledgeBase& kb, const std::string& run_id, std::int64_t step_index,
                             std::int64_t attempt_index, const std::string& phase, const std::string& payload_json);
std::vector<AgentStepArtifactRow> list_agent_step_artifacts_for_run(const KnowledgeBase& kb,
                                                                    const std::string& run_id);
std::vector<AgentStepArtifactRow> list_agent_step_artifacts_for_run(Connection& conn, const std::string& run_id);

// The new checkpoint's id.
std::int64_t create_agent_checkpoint(const KnowledgeBase& kb, const std::string& run_id, const std::string& name,
                                     std::int64_t step_index, const std::optional<std::string>& note,
                                     const std::string& snapshot_json);
std::optional<AgentCheckpointRow> get_agent_checkpoint(const KnowledgeBase& kb, const std::string& run_id,
                                                       std::int64_t checkpoint_id);
// Newest first.
std::vector<AgentCheckpointRow> list_agent_checkpoints(const KnowledgeBase& kb, const std::string& run_id,
                                                       std::int64_t limit);

void insert_agent_trace_span(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> step_index,
                             const std::string& tool_name, std::int64_t started_at_ms, std::int64_t finished_at_ms,
                             std::int64_t duration_ms, const std::string& payload_json);
// Newest first; the limit is clamped to 1..500.
std::vector<AgentTraceSpanRow> list_agent_trace_spans(const KnowledgeBase& kb, const std::string& run_id,
                                                      std::int64_t limit);

// Run ids, newest first (ties by insertion order, newest first).
std::vector<std::string> list_agent_run_ids(const KnowledgeBase& kb, std::int64_t limit);
// Ids of the runs that start with `prefix` and have not ended ("completed" or "failed"), in id
// order.
std::vector<std::string> list_unended_agent_run_ids(Connection& conn, const std::string& prefix);

// Steps from `from_index` on go back to "pending" with output and error cleared and the approval
// of approval-gated steps revoked (replay, rewind, edit). Returns how many rows changed.
std::int64_t reset_agent_steps_from(Connection& conn, const std::string& run_id, std::int64_t from_index);

// Absent values keep the stored ones; the step goes back to "pending" without its output or error.
// A changed input revokes the step's approval.
void update_agent_step_plan(Connection& conn, const std::string& run_id, std::int64_t step_index,
                            const std::optional<std::string>& title, const std::optional<std::string>& input_json);
// One more attempt: back to "pending", error cleared, output and approval kept.
void retry_agent_step_row(Connection& conn, const std::string& run_id, std::int64_t step_index);
// Forms of the writers above for a caller's transaction.
void update_agent_run_status(Connection& conn, const std::string& run_id, const std::string& status,
                             const std::optional<std::string>& last_error = std::nullopt);
void update_agent_step_execution(Connection& conn, const std::string& run_id, std::int64_t step_index,
                                 const std::string& status, const std::optional<std::string>& output_json,
                                 const std::optional<std::string>& error_message);
bool claim_agent_step(Connection& conn, const std::string& run_id, std::int64_t step_index,
                      const std::string& from_status, const std::string& to_status);
void log_agent_step_artifact(Connection& conn, const std::string& run_id, std::int64_t step_index,
                             std::int64_t attempt_index, const std::string& phase, const std::string& payload_json);
void insert_agent_trace_span(Connection& conn, const std::string& run_id, std::optional<std::int64_t> step_index,
                             const std::string& tool_name, std::int64_t started_at_ms, std::int64_t finished_at_ms,
                             std::int64_t duration_ms, const std::string& payload_json);
std::optional<AgentStepRow> get_next_runnable_agent_step(Connection& conn, const std::string& run_id);
// The lowest step that failed or was rejected and has not been re-queued since (retry, edit,
// replay, rewind).
std::optional<AgentStepRow> get_first_failed_agent_step(Connection& conn, const std::string& run_id);
// Moves every step after `after_index` down by `by`, whole rows with their artifacts and trace
// spans, so outputs stay with their step. Events and checkpoints record the run as it was when
// written and keep their indexes. Runs inside the caller's transaction, which keeps the tables in
// step when a statement fails.
void shift_agent_steps_after(Connection& conn, const std::string& run_id, std::int64_t after_index, std::int64_t by);

}  // namespace memory
}  // namespace varnoth
