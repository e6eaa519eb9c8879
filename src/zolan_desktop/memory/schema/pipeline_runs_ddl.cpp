// Statement keys: pipeline_runs, idx_pipeline_runs_pipeline, pipeline_run_logs,
// idx_pipeline_run_logs_run, pipeline_run_leases, idx_pipeline_run_leases_run_id, dq_run_reports,
// idx_dq_run_reports_run, anomaly_rules, idx_anomaly_rules_pipeline, anomaly_alerts,
// idx_anomaly_alerts_created_at.
//
// Log lines are appended with one INSERT ... SELECT that computes MAX(seq) + 1 inside the insert
// (kAppendPipelineRunLogSql in rows/pipeline_run_rows.hpp): a write statement holds SQLite's
// write lock from its start, so two appenders to one run get consecutive numbers instead of one
// of them failing on UNIQUE(run_id, seq).
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// run_target_id, external_job_id, last_polled_at, blocked_by_rule_ids and the last four columns
// of dq_run_reports came later; older files get them from the opening's tolerant ALTERs.
constexpr Statement kPipelineRuns[] = {
    {"pipeline_runs", R"sql(CREATE TABLE IF NOT EXISTS pipeline_runs (
    run_id TEXT PRIMARY KEY,
    pipeline_id TEXT NOT NULL,
    mode TEXT NOT NULL,
    status TEXT NOT NULL,
    summary_json TEXT NOT NULL,
    quarantine_partition TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    run_target_id TEXT,
    external_job_id TEXT,
    last_polled_at TEXT,
    blocked_by_rule_ids TEXT
))sql"},
    {"idx_pipeline_runs_pipeline",
     "CREATE INDEX IF NOT EXISTS idx_pipeline_runs_pipeline ON pipeline_runs(pipeline_id, created_at DESC)"},

    {"pipeline_run_logs", R"sql(CREATE TABLE IF NOT EXISTS pipeline_run_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    level TEXT NOT NULL,
    message TEXT NOT NULL,
    detail_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(run_id, seq)
))sql"},
    {"idx_pipeline_run_logs_run",
     "CREATE INDEX IF NOT EXISTS idx_pipeline_run_logs_run ON pipeline_run_logs(run_id, seq)"},

    {"pipeline_run_leases", R"sql(CREATE TABLE IF NOT EXISTS pipeline_run_leases (
    lease_key TEXT PRIMARY KEY,
    run_id TEXT NOT NULL,
    pipeline_id TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_pipeline_run_leases_run_id",
     "CREATE INDEX IF NOT EXISTS idx_pipeline_run_leases_run_id ON pipeline_run_leases(run_id)"},

    {"dq_run_reports", R"sql(CREATE TABLE IF NOT EXISTS dq_run_reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    rule_id TEXT NOT NULL,
    passed INTEGER NOT NULL,
    details_json TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    block_enforced INTEGER NOT NULL DEFAULT 0,
    violation_count_total INTEGER,
    quarantine_uri TEXT,
    quarantine_sample_count INTEGER
))sql"},
    {"idx_dq_run_reports_run",
     "CREATE INDEX IF NOT EXISTS idx_dq_run_reports_run ON dq_run_reports(run_id, created_at DESC)"},

    {"anomaly_rules", R"sql(CREATE TABLE IF NOT EXISTS anomaly_rules (
    rule_id TEXT PRIMARY KEY,
    target_pipeline_id TEXT NOT NULL,
    metric TEXT NOT NULL,
    condition TEXT NOT NULL,
    threshold_value REAL NOT NULL,
    severity TEXT NOT NULL DEFAULT 'warning',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_anomaly_rules_pipeline",
     "CREATE INDEX IF NOT EXISTS idx_anomaly_rules_pipeline ON anomaly_rules(target_pipeline_id)"},

    {"anomaly_alerts", R"sql(CREATE TABLE IF NOT EXISTS anomaly_alerts (
    alert_id TEXT PRIMARY KEY,
    rule_id TEXT NOT NULL,
    run_id TEXT NOT NULL,
    message TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_anomaly_alerts_created_at",
     "CREATE INDEX IF NOT EXISTS idx_anomaly_alerts_created_at ON anomaly_alerts(created_at DESC)"},
};

}  // namespace

std::span<const Statement> pipeline_runs() { return kPipelineRuns; }

}  // namespace varnoth::ddl
