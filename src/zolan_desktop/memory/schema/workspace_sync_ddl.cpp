// Statement keys: sync_remote_origin, sync_conflicts, idx_sync_conflicts_open, sync_audit_log,
// sync_base_document.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

constexpr Statement kWorkspaceSync[] = {
    // The single row holds the "remote" snapshot itself.
    {"sync_remote_origin", R"sql(CREATE TABLE IF NOT EXISTS sync_remote_origin (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    origin_kind TEXT NOT NULL,
    remote_url TEXT NOT NULL,
    branch TEXT NOT NULL DEFAULT 'main',
    strategy TEXT NOT NULL DEFAULT 'git-native',
    remote_version INTEGER NOT NULL DEFAULT 0,
    last_push_at TEXT,
    last_pull_at TEXT,
    last_applied_remote_version INTEGER NOT NULL DEFAULT 0,
    remote_snapshot_json TEXT,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"sync_conflicts", R"sql(CREATE TABLE IF NOT EXISTS sync_conflicts (
    conflict_id TEXT PRIMARY KEY,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    local_version INTEGER NOT NULL,
    remote_version INTEGER NOT NULL,
    local_payload_json TEXT NOT NULL,
    remote_payload_json TEXT NOT NULL,
    resolution TEXT,
    resolved_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_sync_conflicts_open",
     "CREATE INDEX IF NOT EXISTS idx_sync_conflicts_open ON sync_conflicts(resolution, created_at DESC)"},

    {"sync_audit_log", R"sql(CREATE TABLE IF NOT EXISTS sync_audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action TEXT NOT NULL,
    actor TEXT NOT NULL,
    summary_json TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    // The last document this knowledge base pushed or applied: what a pull compares both sides
    // with, to tell a row deleted here from one new there and an edit here from one there.
    {"sync_base_document", R"sql(CREATE TABLE IF NOT EXISTS sync_base_document (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    remote_version INTEGER NOT NULL,
    snapshot_json TEXT NOT NULL,
    stored_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
};

}  // namespace

std::span<const Statement> workspace_sync() { return kWorkspaceSync; }

}  // namespace varnoth::ddl
