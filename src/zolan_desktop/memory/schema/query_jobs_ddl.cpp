// Statement keys: query_job_audit, idx_query_job_audit_status_updated, query_job_checkpoints,
// idx_query_job_checkpoints_lookup.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Declares the storage for query jobs: one audit row per job, kept single by UNIQUE on job_id, and
// a checkpoint table in which one job_id may occur many times. The audit index serves lookups by
// status with the latest updated_at first. The checkpoint index yields one job's rows from the
// highest id down, so its latest checkpoint is the first hit.
constexpr Statement kQueryJobs[] = {
    {"query_job_audit", R"sql(CREATE TABLE IF NOT EXISTS query_job_audit (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    job_id TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL,
    sql_preview TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL,
    started_at_ms INTEGER,
    finished_at_ms INTEGER,
    queue_wait_ms INTEGER,
    execution_ms INTEGER,
    total_duration_ms INTEGER,
    error TEXT,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_query_job_audit_status_updated",
     "CREATE INDEX IF NOT EXISTS idx_query_job_audit_status_updated ON query_job_audit(status, updated_at DESC)"},

    // job_id names the audit row's job but carries no foreign key.
    {"query_job_checkpoints", R"sql(CREATE TABLE IF NOT EXISTS query_job_checkpoints (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    job_id TEXT NOT NULL,
    checkpoint_name TEXT NOT NULL,
    status TEXT NOT NULL,
    detail_json TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_query_job_checkpoints_lookup",
     "CREATE INDEX IF NOT EXISTS idx_query_job_checkpoints_lookup ON query_job_checkpoints(job_id, id DESC)"},
};

}  // namespace

// Run the entries in order, since each index needs the table created just before it.
std::span<const Statement> query_jobs() { return kQueryJobs; }

}  // namespace varnoth::ddl
