// Statement keys: schema_meta, identity_sessions, idx_identity_sessions_user, workspaces,
// connection_profiles, idx_connection_profiles_workspace, seed:workspaces,
// seed:active_workspace_pointer, seed:personalization_schema_version.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// connection_profiles.status is added by the opening's column check, so new and old files end
// with the same column order.
constexpr Statement kMetaIdentity[] = {
    {"schema_meta", R"sql(CREATE TABLE IF NOT EXISTS schema_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))sql"},

    {"identity_sessions", R"sql(CREATE TABLE IF NOT EXISTS identity_sessions (
    session_id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    subject TEXT NOT NULL,
    issuer TEXT NOT NULL,
    email TEXT,
    display_name TEXT,
    id_token_hash TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    last_seen_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(issuer, subject)
))sql"},
    {"idx_identity_sessions_user",
     "CREATE INDEX IF NOT EXISTS idx_identity_sessions_user ON identity_sessions(user_id)"},

    {"workspaces", R"sql(CREATE TABLE IF NOT EXISTS workspaces (
    workspace_id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    color_hex TEXT,
    environment_label TEXT,
    is_default INTEGER NOT NULL DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"connection_profiles", R"sql(CREATE TABLE IF NOT EXISTS connection_profiles (
    profile_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    profile_key TEXT NOT NULL,
    label TEXT NOT NULL,
    provider TEXT NOT NULL,
    public_config_json TEXT NOT NULL DEFAULT '{}',
    has_secret INTEGER NOT NULL DEFAULT 0,
    last_used_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(workspace_id, profile_key)
))sql"},
    {"idx_connection_profiles_workspace",
     "CREATE INDEX IF NOT EXISTS idx_connection_profiles_workspace ON connection_profiles(workspace_id, updated_at DESC)"},

    // The default workspace only for an empty table.
    {"seed:workspaces", R"sql(INSERT INTO workspaces (workspace_id, name, is_default)
SELECT 'ws_default', 'Default', 1 WHERE NOT EXISTS (SELECT 1 FROM workspaces))sql"},

    // An existing pointer is never moved, even when it names a workspace that is gone.
    {"seed:active_workspace_pointer", R"sql(INSERT OR IGNORE INTO schema_meta (key, value)
SELECT 'identity.active_workspace_id', workspace_id FROM workspaces
ORDER BY is_default DESC, datetime(created_at) ASC LIMIT 1)sql"},

    // Written on every opening; the WHERE keeps a re-opening from rewriting an equal value.
    {"seed:personalization_schema_version", R"sql(INSERT INTO schema_meta (key, value)
VALUES ('personalization_schema_version', '1')
ON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE schema_meta.value IS NOT excluded.value)sql"},
};

}  // namespace

std::span<const Statement> meta_identity() { return kMetaIdentity; }

}  // namespace varnoth::ddl
