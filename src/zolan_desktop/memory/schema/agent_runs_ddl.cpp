// Statement keys: agent_runs, agent_steps, agent_step_artifacts, agent_checkpoints, agent_events,
// phase0_benchmarks, evidence_pack_snapshots, embedding_cache, agent_trace_spans and their
// indexes (idx_agent_*, idx_phase0_benchmarks_lookup, idx_evidence_pack_snapshots_*,
// idx_embedding_cache_model).
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// The run references carry no ON DELETE clause: a run with rows below it cannot be deleted.
constexpr Statement kAgentRuns[] = {
    {"agent_runs", R"sql(CREATE TABLE IF NOT EXISTS agent_runs (
    run_id TEXT PRIMARY KEY,
    goal TEXT NOT NULL,
    schema_signature TEXT NOT NULL,
    lane TEXT NOT NULL,
    status TEXT NOT NULL,
    require_human_approval INTEGER NOT NULL DEFAULT 1,
    last_error TEXT,
    context_bundle_hash TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"agent_steps", R"sql(CREATE TABLE IF NOT EXISTS agent_steps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    step_index INTEGER NOT NULL,
    title TEXT NOT NULL,
    tool_name TEXT NOT NULL,
    input_json TEXT NOT NULL,
    output_json TEXT,
    status TEXT NOT NULL,
    approval_required INTEGER NOT NULL DEFAULT 0,
    approved INTEGER NOT NULL DEFAULT 0,
    retry_count INTEGER NOT NULL DEFAULT 0,
    error_message TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(run_id, step_index),
    FOREIGN KEY (run_id) REFERENCES agent_runs(run_id)
))sql"},
    {"idx_agent_steps_lookup", "CREATE INDEX IF NOT EXISTS idx_agent_steps_lookup ON agent_steps(run_id, step_index)"},

    {"agent_step_artifacts", R"sql(CREATE TABLE IF NOT EXISTS agent_step_artifacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    step_index INTEGER NOT NULL,
    attempt_index INTEGER NOT NULL DEFAULT 0,
    phase TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (run_id) REFERENCES agent_runs(run_id)
))sql"},
    {"idx_agent_step_artifacts_lookup",
     "CREATE INDEX IF NOT EXISTS idx_agent_step_artifacts_lookup ON agent_step_artifacts(run_id, step_index, attempt_index, created_at)"},

    {"agent_checkpoints", R"sql(CREATE TABLE IF NOT EXISTS agent_checkpoints (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    name TEXT NOT NULL,
    step_index INTEGER NOT NULL,
    note TEXT,
    snapshot_json TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (run_id) REFERENCES agent_runs(run_id)
))sql"},
    {"idx_agent_checkpoints_lookup",
     "CREATE INDEX IF NOT EXISTS idx_agent_checkpoints_lookup ON agent_checkpoints(run_id, created_at DESC)"},

    {"agent_events", R"sql(CREATE TABLE IF NOT EXISTS agent_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    step_index INTEGER,
    event_type TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (run_id) REFERENCES agent_runs(run_id)
))sql"},
    {"idx_agent_events_lookup", "CREATE INDEX IF NOT EXISTS idx_agent_events_lookup ON agent_events(run_id, created_at)"},

    {"phase0_benchmarks", R"sql(CREATE TABLE IF NOT EXISTS phase0_benchmarks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    suite TEXT NOT NULL,
    scenario TEXT NOT NULL,
    metric_name TEXT NOT NULL,
    metric_value REAL NOT NULL,
    metric_unit TEXT NOT NULL,
    success INTEGER NOT NULL DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_phase0_benchmarks_lookup",
     "CREATE INDEX IF NOT EXISTS idx_phase0_benchmarks_lookup ON phase0_benchmarks(suite, scenario, metric_name, created_at)"},

    {"evidence_pack_snapshots", R"sql(CREATE TABLE IF NOT EXISTS evidence_pack_snapshots (
    snapshot_id TEXT PRIMARY KEY,
    call_id TEXT NOT NULL,
    surface TEXT NOT NULL,
    query TEXT NOT NULL,
    pack_json TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_evidence_pack_snapshots_surface",
     "CREATE INDEX IF NOT EXISTS idx_evidence_pack_snapshots_surface ON evidence_pack_snapshots(surface, created_at DESC)"},
    {"idx_evidence_pack_snapshots_call",
     "CREATE INDEX IF NOT EXISTS idx_evidence_pack_snapshots_call ON evidence_pack_snapshots(call_id)"},

    {"embedding_cache", R"sql(CREATE TABLE IF NOT EXISTS embedding_cache (
    cache_key TEXT NOT NULL,
    model_id TEXT NOT NULL,
    vector BLOB NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (cache_key, model_id)
))sql"},
    {"idx_embedding_cache_model", "CREATE INDEX IF NOT EXISTS idx_embedding_cache_model ON embedding_cache(model_id)"},

    {"agent_trace_spans", R"sql(CREATE TABLE IF NOT EXISTS agent_trace_spans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    step_index INTEGER,
    tool_name TEXT NOT NULL,
    started_at_ms INTEGER NOT NULL,
    finished_at_ms INTEGER,
    duration_ms INTEGER,
    payload_json TEXT NOT NULL DEFAULT '{}',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (run_id) REFERENCES agent_runs(run_id)
))sql"},
    {"idx_agent_trace_spans_run", "CREATE INDEX IF NOT EXISTS idx_agent_trace_spans_run ON agent_trace_spans(run_id, id DESC)"},
};

}  // namespace

// Hands out a view over a constant array of string literals, so the span and the texts in it stay
// valid for the whole run of the program. In the array each index stands after its table, because
// CREATE INDEX fails on a missing table. IF NOT EXISTS means a column edited here reaches new
// files only. UNIQUE(run_id, step_index) allows one row for step 3 of a run, while
// agent_step_artifacts has no such rule and can keep attempts 0 and 1 of that step side by side.
// embedding_cache needs its own model_id index because its primary key starts with cache_key.
std::span<const Statement> agent_runs() { return kAgentRuns; }

}  // namespace varnoth::ddl
