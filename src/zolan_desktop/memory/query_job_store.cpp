/*
 * Keeps the trace of query jobs in the knowledge base's SQLite tables and reads it back, along
 * with the list of logical views. The audit row is one per job and is rewritten in place under a
 * guard on status order, while checkpoints are only appended. Both writers measure their texts
 * before they acquire a connection, so a refused text leaves the tables untouched.
 */
#include "memory/query_job_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

namespace varnoth::memory {

namespace {

// Lifecycle order of a job's statuses; the three final ones share the last rank.
constexpr const char* kRank = R"sql(CASE %s
    WHEN 'queued' THEN 0 WHEN 'running' THEN 1 WHEN 'cancel_requested' THEN 2 ELSE 3 END)sql";

// Swaps the column into the ranking, so that the incoming and the stored status are compared on
// one scale. The name goes into the SQL as it is, so pass only fixed column names.
std::string rank_of(const char* column) {
    std::string out = kRank;
    out.replace(out.find("%s"), 2, column);
    return out;
}

}  // namespace

// Ranks are compared with >=, so a repeated "running" (1 >= 1) refreshes the row, while a late
// "running" after "canceled" (1 >= 3) changes nothing and raises no error. Final statuses share
// rank 3, so a later one replaces an earlier one; a status the CASE doesn't list ranks 3 too.
void upsert_query_job_audit(const KnowledgeBase& kb, const QueryJobAuditRow& audit) {
    enforce_metadata_payload_size("query_job_audit.sql_preview", audit.sql_preview);
    if (audit.error) enforce_metadata_payload_size("query_job_audit.error", *audit.error);
    // Never destroyed: the query jobs' row writer is a detached thread that may still write while
    // the process exits, after function statics are gone.
    static const std::string& sql = *new std::string(
        "INSERT INTO query_job_audit (job_id, status, sql_preview, created_at_ms, started_at_ms, finished_at_ms, "
        "queue_wait_ms, execution_ms, total_duration_ms, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT(job_id) DO UPDATE SET status = excluded.status, sql_preview = excluded.sql_preview, "
        "created_at_ms = excluded.created_at_ms, started_at_ms = excluded.started_at_ms, "
        "finished_at_ms = excluded.finished_at_ms, queue_wait_ms = excluded.queue_wait_ms, "
        "execution_ms = excluded.execution_ms, total_duration_ms = excluded.total_duration_ms, "
        "error = excluded.error, updated_at = CURRENT_TIMESTAMP WHERE " +
        rank_of("excluded.status") + " >= " + rank_of("query_job_audit.status"));
    auto conn = kb.acquire();
    // Bound by position: this order must stay that of ?1 to ?10 in the column list.
    conn->execute(sql, {audit.job_id, audit.status, audit.sql_preview, static_cast<long long>(audit.created_at_ms),
                        audit.started_at_ms, audit.finished_at_ms, audit.queue_wait_ms, audit.execution_ms,
                        audit.total_duration_ms, audit.error});
}

// There is no conflict clause, so an earlier checkpoint is not updated by a later one. Only the
// detail text is measured against the limit.
void insert_query_job_checkpoint(const KnowledgeBase& kb, const std::string& job_id,
                                 const std::string& checkpoint_name, const std::string& status,
                                 const std::string& detail_json) {
    enforce_metadata_payload_size("query_job_checkpoints.detail_json", detail_json);
    auto conn = kb.acquire();
    conn->execute(
        "INSERT INTO query_job_checkpoints (job_id, checkpoint_name, status, detail_json) VALUES (?1, ?2, ?3, ?4)",
        {job_id, checkpoint_name, status, detail_json});
}

// Ordering by id gives checkpoints with equal timestamps a definite order. The limit is not
// clamped: SQLite takes a negative one as no limit, and 0 gives an empty list.
std::vector<QueryJobCheckpointRow> list_query_job_checkpoints(const KnowledgeBase& kb, const std::string& job_id,
                                                              int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT id, job_id, checkpoint_name, status, detail_json, created_at FROM query_job_checkpoints "
        "WHERE job_id = ?1 ORDER BY id DESC LIMIT ?2",
        {job_id, static_cast<long long>(limit)});
    return read_records<QueryJobCheckpointRow>(rows);
}

std::optional<QueryJobAuditRow> get_query_job_audit(const KnowledgeBase& kb, const std::string& job_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT job_id, status, sql_preview, created_at_ms, started_at_ms, finished_at_ms, queue_wait_ms, "
        "execution_ms, total_duration_ms, error, updated_at FROM query_job_audit WHERE job_id = ?1",
        {job_id});
    if (!rows.next()) return std::nullopt;
    return read_record<QueryJobAuditRow>(rows);
}

// Views with equal updated_at come in no fixed order, so a small limit may cut between them either
// way.
std::vector<LogicalViewRow> list_logical_views(const KnowledgeBase& kb, int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT view_id, name, dataset_id, sql_definition, description, created_at, updated_at FROM logical_views "
        "ORDER BY updated_at DESC LIMIT ?1",
        {static_cast<long long>(limit)});
    return read_records<LogicalViewRow>(rows);
}

}  // namespace varnoth::memory
