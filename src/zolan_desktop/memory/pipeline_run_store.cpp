/*
 * Stores pipeline runs and follows them from queued or running to a final status, along with their
 * log lines and lineage events. The updates of an existing run repeat the condition that its
 * status is still queued or running, so the database decides which of two competing moves wins and
 * a final status stays. Each function acquires its own connection, so no transaction spans two
 * calls. Texts with a size limit are checked before the connection is taken.
 */
#include "memory/pipeline_run_store.hpp"

#include "memory/knowledge_base.hpp"
#include "common/json.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

// The trailing space lets query_runs append a WHERE or ORDER BY tail directly.
constexpr const char* kRunColumns =
    "SELECT run_id, pipeline_id, mode, status, summary_json, quarantine_partition, created_at, run_target_id, "
    "external_job_id, last_polled_at FROM pipeline_runs ";

constexpr std::int64_t kMaxRuns = 500;
constexpr std::int64_t kMaxLogLines = 2000;

// Keeps a zero or negative limit from reaching SQLite, where a negative LIMIT means unlimited.
// With a maximum of 500, -1 becomes 1 and 9999 becomes 500.
long long clamp_limit(std::int64_t limit, std::int64_t max) { return std::clamp<std::int64_t>(limit, 1, max); }

// `tail` is spliced into the SQL, so it must be fixed text; ids and limits go through `params`.
std::vector<PipelineRunRow> query_runs(const KnowledgeBase& kb, const std::string& tail,
                                       std::initializer_list<SqlParam> params) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kRunColumns) + tail, params);
    return read_records<PipelineRunRow>(rows);
}

}  // namespace

// Only seven fields of `run` are written. Values set in its created_at, external_job_id or
// last_polled_at are ignored.
void insert_pipeline_run(const KnowledgeBase& kb, const PipelineRunRow& run) {
    enforce_metadata_payload_size("pipeline_runs.summary_json", run.summary_json);
    auto conn = kb.acquire();
    conn->execute(
        "INSERT INTO pipeline_runs (run_id, pipeline_id, mode, status, summary_json, quarantine_partition, "
        "run_target_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {run.run_id, run.pipeline_id, run.mode, run.status, run.summary_json, run.quarantine_partition,
         run.run_target_id});
}

std::optional<PipelineRunRow> get_pipeline_run(const KnowledgeBase& kb, const std::string& run_id) {
    auto rows = query_runs(kb, "WHERE run_id = ?1", {run_id});
    if (rows.empty()) return std::nullopt;
    // front() is an lvalue, so without the move the row and its summary text would be copied out
    // of the local vector.
    return std::move(rows.front());
}

std::int64_t append_pipeline_run_log(const KnowledgeBase& kb, const std::string& run_id, const std::string& level,
                                     const std::string& message, const std::string& detail_json) {
    enforce_metadata_payload_size("pipeline_run_logs.message", message);
    enforce_metadata_payload_size("pipeline_run_logs.detail_json", detail_json);
    auto conn = kb.acquire();
    // The append runs as a query because it hands the new row back; the seq returned is read from
    // that row, not computed here.
    auto rows = conn->query(kAppendPipelineRunLogSql, {run_id, level, message, detail_json});
    rows.next();
    return read_record<PipelineRunLogRow>(rows).seq;
}

std::vector<PipelineRunRow> list_pipeline_runs(const KnowledgeBase& kb, const std::string& pipeline_id,
                                               std::int64_t limit) {
    // Times are to the second: among runs made in one second the one made last comes first.
    return query_runs(kb, "WHERE pipeline_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2",
                      {pipeline_id, clamp_limit(limit, kMaxRuns)});
}

std::vector<PipelineRunRow> list_recent_pipeline_runs(const KnowledgeBase& kb, std::int64_t limit) {
    // datetime() brings differently written timestamps to one form before comparing; as plain
    // text, a "T" between day and time would sort after a space. A value it cannot parse becomes
    // NULL and sorts last.
    return query_runs(kb, "ORDER BY datetime(created_at) DESC, rowid DESC LIMIT ?1", {clamp_limit(limit, kMaxRuns)});
}

std::vector<PipelineRunLogRow> list_pipeline_run_logs(const KnowledgeBase& kb, const std::string& run_id,
                                                      std::int64_t limit) {
    auto conn = kb.acquire();
    // Ascending order with a limit returns the oldest lines: for a run of 3000 lines, the largest
    // request yields seq 1 to 2000.
    auto rows = conn->query(
        "SELECT id, run_id, seq, level, message, detail_json, created_at FROM pipeline_run_logs "
        "WHERE run_id = ?1 ORDER BY seq ASC LIMIT ?2",
        {run_id, clamp_limit(limit, kMaxLogLines)});
    return read_records<PipelineRunLogRow>(rows);
}

// Accepting "running" as well lets a repeated call replace the job id. On a final run nothing
// matches, so the job id is not stored either.
void mark_pipeline_run_running(const KnowledgeBase& kb, const std::string& run_id, const std::string& external_job_id) {
    auto conn = kb.acquire();
    conn->execute("UPDATE pipeline_runs SET status = 'running', external_job_id = ?2 "
                  "WHERE run_id = ?1 AND status IN ('queued', 'running')",
                  {run_id, external_job_id});
}

void record_pipeline_run_job_id(const KnowledgeBase& kb, const std::string& run_id, const std::string& external_job_id) {
    auto conn = kb.acquire();
    conn->execute("UPDATE pipeline_runs SET external_job_id = ?2 WHERE run_id = ?1 AND status IN ('queued', 'running')",
                  {run_id, external_job_id});
}

void mark_pipeline_run_failed(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    conn->execute("UPDATE pipeline_runs SET status = 'failed' WHERE run_id = ?1 AND status IN ('queued', 'running')",
                  {run_id});
}

bool mark_pipeline_run_cancelled(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    // execute gives the number of rows changed, so of two cancels of one live run the first
    // returns true and the second false.
    return conn->execute("UPDATE pipeline_runs SET status = 'cancelled' WHERE run_id = ?1 "
                         "AND status IN ('queued', 'running')",
                         {run_id}) > 0;
}

void record_lineage_event(const KnowledgeBase& kb, const LineageEventInput& event) {
    enforce_metadata_payload_size("lineage_events.payload_json", event.payload_json);
    auto conn = kb.acquire();
    conn->execute(
        "INSERT INTO lineage_events (lineage_id, parent_lineage_id, run_id, stage, artifact_type, artifact_id, "
        "payload_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {event.lineage_id, event.parent_lineage_id, event.run_id, event.stage, event.artifact_type,
         event.artifact_id, event.payload_json});
}

std::vector<std::string> fetch_blocking_rule_ids(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    // A rule reported as failed several times in the run appears once through DISTINCT. The
    // severity comes from dq_rules as it stands now, not from the report, and a report whose rule
    // has no row there drops out of the join.
    auto rows = conn->query(
        "SELECT DISTINCT r.rule_id FROM dq_run_reports r JOIN dq_rules dr ON r.rule_id = dr.rule_id "
        "WHERE r.run_id = ?1 AND r.passed = 0 AND dr.severity = 'block' ORDER BY r.rule_id",
        {run_id});
    std::vector<std::string> ids;
    while (rows.next()) ids.push_back(rows.text("rule_id"));
    return ids;
}

void finish_local_pipeline_run(const KnowledgeBase& kb, const std::string& run_id, const std::string& status,
                               const std::string& summary_json, const std::vector<std::string>& blocked_rule_ids) {
    enforce_metadata_payload_size("pipeline_runs.summary_json", summary_json);
    // Stays empty, and is bound as NULL, when no rule blocked; two ids r1 and r2 are stored as the
    // JSON text ["r1","r2"].
    std::optional<std::string> blocked;
    if (!blocked_rule_ids.empty()) blocked = Json(blocked_rule_ids).dump();
    auto conn = kb.acquire();
    // If the run is already final, no row matches and the summary and rule ids are dropped with
    // the status. `status` itself is written as given.
    conn->execute("UPDATE pipeline_runs SET status = ?2, summary_json = ?3, blocked_by_rule_ids = ?4 "
                  "WHERE run_id = ?1 AND status IN ('queued', 'running')",
                  {run_id, status, summary_json, blocked});
}

}  // namespace varnoth::memory
