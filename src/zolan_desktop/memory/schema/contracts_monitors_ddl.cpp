// Statement keys: schema_snapshots, idx_schema_snapshots_profile, data_contracts,
// idx_data_contracts_dataset, semantic_contracts, idx_semantic_contracts_dataset,
// semantic_contract_bindings, dq_rule_suggestions, idx_dq_rule_suggestions_dataset, monitor_specs,
// alert_events, idx_alert_events_monitor, pii_column_tags.
//
// Both idx_semantic_contracts_dataset and idx_dq_rule_suggestions_dataset name dataset_id: on an
// older file whose column is still dataset_uri, the tolerant rename must run before the index.
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// These tables stamp times in ISO-8601 UTC with a trailing "Z", unlike the older tables.
#define VARNOTH_ISO_NOW "(strftime('%Y-%m-%dT%H:%M:%SZ','now'))"

// Each time default is spliced in by closing the raw literal, naming the macro and opening a new
// raw literal; the compiler joins the adjacent pieces into one text. The comma after such a column
// therefore sits at the start of the reopened literal. The macro's outer parentheses are required,
// since SQLite accepts a function call as a DEFAULT only inside them. Don't compare these stamps
// as text with CURRENT_TIMESTAMP values: on the same day "T00:10:00Z" sorts after " 23:00:00",
// because "T" is greater than a space. The line breaks in data_contracts matter too, as each ends
// a "--" SQL comment.
constexpr Statement kContractsMonitors[] = {
    {"schema_snapshots", R"sql(CREATE TABLE IF NOT EXISTS schema_snapshots (
    snapshot_id TEXT PRIMARY KEY,
    profile_key TEXT NOT NULL,
    schema_json TEXT NOT NULL,
    table_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(
))sql"},
    {"idx_schema_snapshots_profile",
     "CREATE INDEX IF NOT EXISTS idx_schema_snapshots_profile ON schema_snapshots(profile_key, created_at DESC)"},

    // migrated_to_semantic_contract_id came later; older files get it from a tolerant ALTER.
    {"data_contracts", R"sql(CREATE TABLE IF NOT EXISTS data_contracts (
    contract_id TEXT PRIMARY KEY,
    dataset_id TEXT NOT NULL,
    name TEXT NOT NULL,
    owner TEXT,
    column_expectations_json TEXT NOT NULL DEFAULT '[]', -- JSON: [{column, expected_type, nullable, pattern}]
    quality_thresholds_json TEXT NOT NULL DEFAULT '[]', -- JSON: [{metric, threshold_pct, min_rows}]
    freshness_sla_minutes INTEGER,
    status TEXT NOT NULL DEFAULT 'active',
    last_check_result TEXT NOT NULL DEFAULT 'unknown',
    last_checked_at TEXT,
    last_violations_json TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    updated_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    migrated_to_semantic_contract_id TEXT
))sql"},
    {"idx_data_contracts_dataset", "CREATE INDEX IF NOT EXISTS idx_data_contracts_dataset ON data_contracts(dataset_id)"},

    {"semantic_contracts", R"sql(CREATE TABLE IF NOT EXISTS semantic_contracts (
    id TEXT PRIMARY KEY,
    dataset_id TEXT NOT NULL,
    version TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'draft' CHECK(status IN ('draft','active','deprecated','retired')),
    name TEXT NOT NULL,
    odcs_json TEXT NOT NULL,
    created_by TEXT,
    created_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    updated_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    UNIQUE(dataset_id, version)
))sql"},
    {"idx_semantic_contracts_dataset",
     "CREATE INDEX IF NOT EXISTS idx_semantic_contracts_dataset ON semantic_contracts(dataset_id, status)"},

    {"semantic_contract_bindings", R"sql(CREATE TABLE IF NOT EXISTS semantic_contract_bindings (
    contract_id TEXT NOT NULL,
    rule_id TEXT NOT NULL,
    bound_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    PRIMARY KEY(contract_id, rule_id)
))sql"},

    {"dq_rule_suggestions", R"sql(CREATE TABLE IF NOT EXISTS dq_rule_suggestions (
    id TEXT PRIMARY KEY,
    dataset_id TEXT NOT NULL,
    table_name TEXT NOT NULL,
    column_name TEXT,
    expectation TEXT NOT NULL,
    draft_json TEXT NOT NULL,
    confidence REAL NOT NULL DEFAULT 0.0,
    rationale TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CHECK(status IN ('pending','accepted','dismissed')),
    accepted_rule_id TEXT,
    created_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    updated_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(
))sql"},
    {"idx_dq_rule_suggestions_dataset",
     "CREATE INDEX IF NOT EXISTS idx_dq_rule_suggestions_dataset ON dq_rule_suggestions(dataset_id, status)"},

    {"monitor_specs", R"sql(CREATE TABLE IF NOT EXISTS monitor_specs (
    monitor_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    dataset_id TEXT,
    query_sql TEXT NOT NULL,
    condition TEXT NOT NULL,
    threshold REAL NOT NULL,
    window_hours INTEGER NOT NULL DEFAULT 24,
    enabled INTEGER NOT NULL DEFAULT 1,
    last_fired_at TEXT,
    created_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    updated_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(
))sql"},

    {"alert_events", R"sql(CREATE TABLE IF NOT EXISTS alert_events (
    alert_id TEXT PRIMARY KEY,
    monitor_id TEXT NOT NULL,
    fired_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    value REAL,
    message TEXT,
    acknowledged INTEGER NOT NULL DEFAULT 0
))sql"},
    {"idx_alert_events_monitor",
     "CREATE INDEX IF NOT EXISTS idx_alert_events_monitor ON alert_events(monitor_id, fired_at DESC)"},

    {"pii_column_tags", R"sql(CREATE TABLE IF NOT EXISTS pii_column_tags (
    tag_id TEXT NOT NULL,
    profile_key TEXT NOT NULL,
    table_name TEXT NOT NULL,
    column_name TEXT NOT NULL,
    pii_class TEXT NOT NULL,
    signals TEXT NOT NULL DEFAULT '',
    confidence REAL NOT NULL DEFAULT 0.0,
    created_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    updated_at TEXT NOT NULL DEFAULT )sql" VARNOTH_ISO_NOW R"sql(,
    PRIMARY KEY (profile_key, table_name, column_name)
))sql"},
};

#undef VARNOTH_ISO_NOW

}  // namespace

// No table in this family declares a foreign key, so deleting a contract, monitor or dataset
// leaves its bindings, alerts or suggestions in place unless the caller removes them. The CHECK
// lists are part of the stored table: a new status added to the text here would still be refused
// by a file that already has the table, until that table is rebuilt. UNIQUE(dataset_id, version)
// allows version "1.0" once per dataset, whatever its status. A PII tag is identified by profile,
// table and column, not by tag_id, so a second class for the same column conflicts with the first
// row.
std::span<const Statement> contracts_monitors() { return kContractsMonitors; }

}  // namespace varnoth::ddl
