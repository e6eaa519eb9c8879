// Tables other subsystems own and the opening creates through their initialisers (semantic
// layer, reasoning traces, NL evaluations and drafts, the workspace index and sketches, question
// runs, insight specs, lakehouse catalog configurations), with their indexes.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Two time conventions meet here: TEXT columns default to datetime('now'), which is UTC and needs
// its parentheses because SQLite accepts an expression as a default only inside them, while
// INTEGER times have no default and must be supplied by the insert. updated_at defaults fill in at
// insert only, so an UPDATE has to set the column itself. Deleting a reasoning_trace removes its
// iterations and feedback by cascade, whereas deleting an nl_sql_eval_cases row that still has
// results is refused. Both effects depend on foreign key enforcement being on for the SQLite
// connection.
constexpr Statement kInitialiserTables[] = {
    // --- semantic layer -------------------------------------------------------------------
    {"semantic_entity", R"sql(CREATE TABLE IF NOT EXISTS semantic_entity (
    entity_id TEXT PRIMARY KEY,
    schema_signature TEXT NOT NULL,
    name TEXT NOT NULL,
    table_binding TEXT NOT NULL,
    grain TEXT,
    description TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(schema_signature, name)
))sql"},
    {"semantic_metric", R"sql(CREATE TABLE IF NOT EXISTS semantic_metric (
    metric_id TEXT PRIMARY KEY,
    schema_signature TEXT NOT NULL,
    name TEXT NOT NULL,
    expression_sql TEXT NOT NULL,
    grain TEXT,
    dialect TEXT,
    entity_id TEXT,
    description TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(schema_signature, name)
))sql"},
    {"semantic_join", R"sql(CREATE TABLE IF NOT EXISTS semantic_join (
    join_id TEXT PRIMARY KEY,
    schema_signature TEXT NOT NULL,
    left_table TEXT NOT NULL,
    left_key TEXT NOT NULL,
    right_table TEXT NOT NULL,
    right_key TEXT NOT NULL,
    cardinality TEXT NOT NULL DEFAULT 'many_to_one',
    description TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(schema_signature, left_table, left_key, right_table, right_key)
))sql"},
    {"semantic_synonym", R"sql(CREATE TABLE IF NOT EXISTS semantic_synonym (
    synonym_id TEXT PRIMARY KEY,
    schema_signature TEXT NOT NULL,
    term TEXT NOT NULL,
    canonical TEXT NOT NULL,
    scope TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(schema_signature, term, scope)
))sql"},
    {"semantic_policy_binding", R"sql(CREATE TABLE IF NOT EXISTS semantic_policy_binding (
    binding_id TEXT PRIMARY KEY,
    schema_signature TEXT NOT NULL,
    table_name TEXT NOT NULL,
    column_name TEXT NOT NULL,
    policy_tag TEXT NOT NULL,
    treatment TEXT NOT NULL DEFAULT 'mask',
    note TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(schema_signature, table_name, column_name, policy_tag)
))sql"},

    // --- reasoning traces -----------------------------------------------------------------
    {"reasoning_trace", R"sql(CREATE TABLE IF NOT EXISTS reasoning_trace (
    trace_id TEXT PRIMARY KEY,
    request_id TEXT NOT NULL,
    question TEXT NOT NULL,
    schema_signature TEXT NOT NULL,
    final_sql TEXT,
    outcome TEXT NOT NULL,
    iterations INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))sql"},
    {"reasoning_trace_iteration", R"sql(CREATE TABLE IF NOT EXISTS reasoning_trace_iteration (
    iteration_id TEXT PRIMARY KEY,
    trace_id TEXT NOT NULL,
    iteration INTEGER NOT NULL,
    phase TEXT NOT NULL,
    sql TEXT,
    validator_code TEXT,
    validator_hint TEXT,
    critic_verdict TEXT,
    critic_reasons TEXT,
    repair_class TEXT,
    repair_prompt TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (trace_id) REFERENCES reasoning_trace(trace_id) ON DELETE CASCADE
))sql"},
    {"idx_reasoning_trace_request",
     "CREATE INDEX IF NOT EXISTS idx_reasoning_trace_request ON reasoning_trace(request_id)"},
    {"idx_reasoning_iteration_trace",
     "CREATE INDEX IF NOT EXISTS idx_reasoning_iteration_trace ON reasoning_trace_iteration(trace_id, iteration)"},
    {"reasoning_trace_feedback", R"sql(CREATE TABLE IF NOT EXISTS reasoning_trace_feedback (
    feedback_id TEXT PRIMARY KEY,
    trace_id TEXT NOT NULL,
    rating TEXT NOT NULL,
    comment TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (trace_id) REFERENCES reasoning_trace(trace_id) ON DELETE CASCADE
))sql"},
    {"idx_reasoning_trace_feedback_trace",
     "CREATE INDEX IF NOT EXISTS idx_reasoning_trace_feedback_trace ON reasoning_trace_feedback(trace_id)"},

    // --- NL evaluations and drafts --------------------------------------------------------
    {"nl_sql_eval_cases", R"sql(CREATE TABLE IF NOT EXISTS nl_sql_eval_cases (
    case_id TEXT PRIMARY KEY,
    question TEXT NOT NULL,
    schema_signature TEXT NOT NULL,
    expected_sql TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT 'general',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))sql"},
    {"nl_sql_eval_results", R"sql(CREATE TABLE IF NOT EXISTS nl_sql_eval_results (
    result_id TEXT PRIMARY KEY,
    case_id TEXT NOT NULL,
    run_tag TEXT NOT NULL,
    pass INTEGER NOT NULL DEFAULT 0,
    generated_sql TEXT NOT NULL DEFAULT '',
    trace_id TEXT,
    iterations INTEGER NOT NULL DEFAULT 0,
    dry_run_ok INTEGER,
    soft_warnings TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (case_id) REFERENCES nl_sql_eval_cases(case_id)
))sql"},
    {"idx_eval_results_case_id",
     "CREATE INDEX IF NOT EXISTS idx_eval_results_case_id ON nl_sql_eval_results(case_id)"},

    {"nl_artifact_drafts", R"sql(CREATE TABLE IF NOT EXISTS nl_artifact_drafts (
    draft_id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    intent TEXT NOT NULL,
    generated_json TEXT NOT NULL,
    warnings_json TEXT,
    model TEXT,
    outcome TEXT NOT NULL DEFAULT 'drafted',
    outcome_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))sql"},
    {"idx_nl_drafts_kind_created",
     "CREATE INDEX IF NOT EXISTS idx_nl_drafts_kind_created ON nl_artifact_drafts(kind, created_at DESC)"},

    // --- workspace index ------------------------------------------------------------------
    {"semantic_layer_manifest", R"sql(CREATE TABLE IF NOT EXISTS semantic_layer_manifest (
    workspace_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    yaml_path TEXT NOT NULL,
    source_hash BLOB NOT NULL,
    manifest_json TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (workspace_id, kind, name)
))sql"},
    {"idx_manifest_workspace_kind",
     "CREATE INDEX IF NOT EXISTS idx_manifest_workspace_kind ON semantic_layer_manifest(workspace_id, kind)"},
    {"workspace_root_history", R"sql(CREATE TABLE IF NOT EXISTS workspace_root_history (
    workspace_id TEXT NOT NULL,
    semantic_root BLOB NOT NULL,
    catalog_root BLOB NOT NULL,
    index_meta BLOB NOT NULL,
    root BLOB NOT NULL,
    computed_at INTEGER NOT NULL,
    PRIMARY KEY (workspace_id, computed_at)
))sql"},
    {"idx_root_history_workspace_time",
     "CREATE INDEX IF NOT EXISTS idx_root_history_workspace_time ON workspace_root_history(workspace_id, computed_at DESC)"},

    {"zolan_index_docs", R"sql(CREATE TABLE IF NOT EXISTS zolan_index_docs (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    workspace_id TEXT NOT NULL,
    ref_name TEXT NOT NULL,
    text TEXT NOT NULL,
    embedding BLOB,
    source_hash BLOB NOT NULL,
    updated_at INTEGER NOT NULL,
    is_pii INTEGER NOT NULL DEFAULT 0
))sql"},
    {"zolan_index_doc_tags", R"sql(CREATE TABLE IF NOT EXISTS zolan_index_doc_tags (
    workspace_id TEXT NOT NULL,
    doc_id TEXT NOT NULL,
    tag TEXT NOT NULL,
    PRIMARY KEY (workspace_id, doc_id, tag)
))sql"},
    {"idx_docs_ws_kind", "CREATE INDEX IF NOT EXISTS idx_docs_ws_kind ON zolan_index_docs(workspace_id, kind)"},
    {"idx_doc_tags_ws", "CREATE INDEX IF NOT EXISTS idx_doc_tags_ws ON zolan_index_doc_tags(workspace_id)"},

    {"evidence_pack_cache", R"sql(CREATE TABLE IF NOT EXISTS evidence_pack_cache (
    cache_key TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    query_text TEXT NOT NULL,
    hits_json TEXT NOT NULL,
    computed_at INTEGER NOT NULL
))sql"},
    {"idx_evidence_cache_ws_time",
     "CREATE INDEX IF NOT EXISTS idx_evidence_cache_ws_time ON evidence_pack_cache(workspace_id, computed_at DESC)"},

    {"column_sketches", R"sql(CREATE TABLE IF NOT EXISTS column_sketches (
    workspace_id TEXT NOT NULL,
    dataset_id TEXT NOT NULL,
    column_name TEXT NOT NULL,
    data_type TEXT,
    sketch_kind TEXT NOT NULL,
    sketch_blob BLOB NOT NULL,
    ndv_estimate INTEGER NOT NULL,
    null_count INTEGER NOT NULL,
    total_count INTEGER NOT NULL,
    null_freq REAL NOT NULL,
    source_hash BLOB NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (workspace_id, dataset_id, column_name, sketch_kind)
))sql"},
    {"idx_column_sketches_ws_ds",
     "CREATE INDEX IF NOT EXISTS idx_column_sketches_ws_ds ON column_sketches(workspace_id, dataset_id)"},

    // --- question runs and insight specs --------------------------------------------------
    {"question_runs", R"sql(CREATE TABLE IF NOT EXISTS question_runs (
    question_run_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    agent_run_id TEXT,
    question TEXT NOT NULL,
    sql_text TEXT,
    evidence_pack_snapshot_id TEXT,
    estimated_bytes INTEGER,
    bytes_scanned INTEGER,
    status TEXT NOT NULL,
    error TEXT,
    started_at_ms INTEGER NOT NULL,
    finished_at_ms INTEGER
))sql"},
    {"idx_question_runs_ws_started",
     "CREATE INDEX IF NOT EXISTS idx_question_runs_ws_started ON question_runs(workspace_id, started_at_ms DESC)"},
    {"idx_question_runs_agent", "CREATE INDEX IF NOT EXISTS idx_question_runs_agent ON question_runs(agent_run_id)"},

    {"insight_specs", R"sql(CREATE TABLE IF NOT EXISTS insight_specs (
    insight_spec_id TEXT PRIMARY KEY,
    question_run_id TEXT NOT NULL,
    workspace_id TEXT NOT NULL,
    chart_kind TEXT,
    echarts_option_json TEXT NOT NULL,
    generated_by TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL
))sql"},
    {"idx_insight_specs_qr",
     "CREATE INDEX IF NOT EXISTS idx_insight_specs_qr ON insight_specs(question_run_id, created_at_ms DESC)"},
    {"idx_insight_specs_ws",
     "CREATE INDEX IF NOT EXISTS idx_insight_specs_ws ON insight_specs(workspace_id, created_at_ms DESC)"},

    // --- lakehouse catalogs: the secret lives in the keychain, secret_ref names its account --
    {"lakehouse_catalog_configs", R"sql(CREATE TABLE IF NOT EXISTS lakehouse_catalog_configs (
    config_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    config_json TEXT NOT NULL,
    secret_ref TEXT,
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL
))sql"},
    {"idx_lakehouse_catalog_configs_ws_name",
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_lakehouse_catalog_configs_ws_name ON lakehouse_catalog_configs(workspace_id, name)"},
};

}  // namespace

// Array order matters to a caller that runs the span from front to back, since each index comes
// after the table it names. Composite keys decide what counts as a duplicate: column_sketches
// holds one row per sketch_kind for a column, so two kinds on one column give two rows, and
// workspace_root_history rejects a second root for the same workspace with an equal computed_at.
// Catalog names are unique per workspace through a separate UNIQUE index, whose creation fails if
// the table already holds two rows with the same workspace_id and name.
std::span<const Statement> initialiser_tables() { return kInitialiserTables; }

}  // namespace varnoth::ddl
