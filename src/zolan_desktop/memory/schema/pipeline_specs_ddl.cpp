// Statement keys: pipeline_specs, dq_rules, schema_change_requests,
// idx_schema_change_requests_pipeline, scd_templates.
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// run_target_id, default_connection_id and the two contract columns of dq_rules came later;
// older files get them from the opening's column check and tolerant ALTERs.
constexpr Statement kPipelineSpecs[] = {
    {"pipeline_specs", R"sql(CREATE TABLE IF NOT EXISTS pipeline_specs (
    pipeline_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    spec_json TEXT NOT NULL,
    owner TEXT,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    run_target_id TEXT,
    default_connection_id TEXT
))sql"},

    {"dq_rules", R"sql(CREATE TABLE IF NOT EXISTS dq_rules (
    rule_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    rule_json TEXT NOT NULL,
    severity TEXT NOT NULL DEFAULT 'warning',
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    semantic_contract_id TEXT,
    semantic_contract_version TEXT
))sql"},

    {"schema_change_requests", R"sql(CREATE TABLE IF NOT EXISTS schema_change_requests (
    request_id TEXT PRIMARY KEY,
    pipeline_id TEXT NOT NULL,
    step_id TEXT NOT NULL,
    table_format TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    proposal_json TEXT NOT NULL,
    diff_summary_json TEXT NOT NULL,
    classification TEXT NOT NULL,
    blockers_json TEXT NOT NULL DEFAULT '[]',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    resolved_at TEXT,
    resolved_by TEXT
))sql"},
    {"idx_schema_change_requests_pipeline",
     "CREATE INDEX IF NOT EXISTS idx_schema_change_requests_pipeline ON schema_change_requests(pipeline_id, created_at DESC)"},

    {"scd_templates", R"sql(CREATE TABLE IF NOT EXISTS scd_templates (
    template_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    template_json TEXT NOT NULL,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
};

}  // namespace

// A new schema_change_requests row starts as 'pending' with an empty blockers list, '[]', and null
// resolved_at and resolved_by, so the code that settles a request must fill those two itself. Its
// index orders each pipeline's requests by created_at descending, which lets a newest-first
// listing for one pipeline skip a sort. The later columns stand last in their tables because ALTER
// TABLE ADD COLUMN appends; moving them up would give new files a different column order from
// upgraded ones. Editing a statement leaves existing tables as they are, so a further column also
// needs an upgrade step for older files.
std::span<const Statement> pipeline_specs() { return kPipelineSpecs; }

}  // namespace varnoth::ddl
