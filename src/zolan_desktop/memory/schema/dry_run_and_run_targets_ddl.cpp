// Statement keys: dry_run_workspace_policy, dry_run_temp_artifacts,
// idx_dry_run_temp_artifacts_expires, run_targets, seed:run_targets, update:rt_local_stub_name.
//
// The seeded cloud targets carry placeholders only ("REPLACE_ME", "" for key files); real secrets
// saved later live in the secret store, never in config_json.
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

constexpr Statement kDryRunAndRunTargets[] = {
    {"dry_run_workspace_policy", R"sql(CREATE TABLE IF NOT EXISTS dry_run_workspace_policy (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    temp_prefix_uri TEXT,
    retention_ttl_seconds INTEGER NOT NULL DEFAULT 86400,
    cleanup_policy TEXT NOT NULL DEFAULT 'delete_prefix',
    allow_temp_writes INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"dry_run_temp_artifacts", R"sql(CREATE TABLE IF NOT EXISTS dry_run_temp_artifacts (
    artifact_id TEXT PRIMARY KEY,
    pipeline_id TEXT NOT NULL,
    uri TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    expires_at TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active'
))sql"},
    {"idx_dry_run_temp_artifacts_expires",
     "CREATE INDEX IF NOT EXISTS idx_dry_run_temp_artifacts_expires ON dry_run_temp_artifacts(expires_at)"},

    {"run_targets", R"sql(CREATE TABLE IF NOT EXISTS run_targets (
    run_target_id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    config_json TEXT NOT NULL DEFAULT '{}',
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    // INSERT OR IGNORE: a deleted built-in comes back at the next opening, an edited one keeps
    // its edit. "local_filesystem" is the kind of the engine over local files (kinds::kLocalFiles).
    {"seed:run_targets", R"sql(INSERT OR IGNORE INTO run_targets (run_target_id, kind, name, config_json) VALUES
    ('rt_local_stub', 'local_stub', 'Local Machine', '{}'),
    ('rt_local_filesystem', 'local_filesystem', 'Local DuckDB (files)', '{}'),
    ('rt_aws_glue', 'aws_glue', 'AWS Glue', '{"configured":false,"region":"us-east-1","job_name":"REPLACE_ME"}'),
    ('rt_aws_emr_serverless', 'aws_emr_serverless', 'AWS EMR Serverless', '{"configured":false,"region":"us-east-1","application_id":"REPLACE_ME","execution_role_arn":"arn:aws:iam::ACCOUNT:role/REPLACE_ME","access_key_id":"REPLACE_ME","secret_access_key":"REPLACE_ME","job_driver":{"sparkSubmit":{"entryPoint":"s3://BUCKET/script.py","entryPointArguments":[],"sparkSubmitParameters":""}}}'),
    ('rt_gcp_dataproc', 'gcp_dataproc', 'GCP Dataproc Serverless', '{"configured":false,"project_id":"REPLACE_ME","region":"us-central1","service_account_key_json":"","batch_id_prefix":"zolan","batch":{"pysparkBatch":{"mainPythonFileUri":"gs://BUCKET/main.py"}}}'),
    ('rt_gcp_bigquery', 'gcp_bigquery', 'GCP BigQuery (jobs.insert)', '{"configured":false,"project_id":"REPLACE_ME","dataset_id":"REPLACE_ME","service_account_key_json":""}'))sql"},
    {"update:rt_local_stub_name",
     "UPDATE run_targets SET name = 'Local Machine' WHERE run_target_id = 'rt_local_stub' AND name IN ('Local stub', 'Local (in-memory)')"},
};

}  // namespace

std::span<const Statement> dry_run_and_run_targets() { return kDryRunAndRunTargets; }

}  // namespace varnoth::ddl
