// Statement keys: lineage_events, idx_lineage_events_artifact, idx_lineage_events_lineage.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Append-only and without foreign keys: run_id and artifact_id may outlive what they name.
constexpr Statement kLineageEvents[] = {
    {"lineage_events", R"sql(CREATE TABLE IF NOT EXISTS lineage_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    lineage_id TEXT NOT NULL,
    parent_lineage_id TEXT,
    run_id TEXT,
    stage TEXT NOT NULL,
    artifact_type TEXT NOT NULL,
    artifact_id TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_lineage_events_artifact",
     "CREATE INDEX IF NOT EXISTS idx_lineage_events_artifact ON lineage_events(artifact_type, artifact_id, created_at DESC)"},
    {"idx_lineage_events_lineage",
     "CREATE INDEX IF NOT EXISTS idx_lineage_events_lineage ON lineage_events(lineage_id, created_at DESC)"},
};

}  // namespace

std::span<const Statement> lineage_events() { return kLineageEvents; }

}  // namespace varnoth::ddl
