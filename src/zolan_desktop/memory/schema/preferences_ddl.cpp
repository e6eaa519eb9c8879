// Statement keys: app_preferences, style_profiles, seed:style_profiles, and the four workspace
// tables in both forms. The plain table names create the old single-workspace form (what a file
// missing the table gets before the workspace retrofit); "retrofit:*" keys hold the
// per-workspace twin, the copy of the old rows (?1 = the default workspace) and the rename.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// The retrofit creates have no IF NOT EXISTS, so a leftover *_new table makes them fail instead of
// being filled twice. Each copy must run while the plain name still means the old table, and ?1
// must name an existing workspaces row to satisfy the foreign key. An old preference (3,
// 'Compact') copied with ?1 = 'ws_default' becomes (3, 'ws_default', 'Compact'): ids survive, and
// the wider UNIQUE cannot clash because the old names were already unique. CHECK (id = 1) limits
// the old LLM settings to one row, so that copy yields at most one row for the new primary key.
constexpr Statement kPreferences[] = {
    {"app_preferences", R"sql(CREATE TABLE IF NOT EXISTS app_preferences (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    payload TEXT NOT NULL,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"style_profiles", R"sql(CREATE TABLE IF NOT EXISTS style_profiles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    payload TEXT NOT NULL,
    is_active INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"seed:style_profiles", R"sql(INSERT INTO style_profiles (name, payload, is_active)
SELECT 'Default',
       '{"themeMode":"dark","palette":"dark","layout":{"columns":2,"gap":16,"cardRadius":12,"shadowIntensity":2,"headerDensity":"comfortable"}}',
       1
WHERE NOT EXISTS (SELECT 1 FROM style_profiles))sql"},

    // --- old single-workspace forms ---------------------------------------------------------
    {"workspace_memory_facts", R"sql(CREATE TABLE IF NOT EXISTS workspace_memory_facts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scope TEXT NOT NULL DEFAULT 'default',
    key TEXT NOT NULL,
    value_text TEXT NOT NULL,
    decided_by TEXT,
    evidence_json TEXT NOT NULL DEFAULT '{}',
    expires_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(scope, key)
))sql"},
    {"idx_workspace_memory_scope_updated",
     "CREATE INDEX IF NOT EXISTS idx_workspace_memory_scope_updated ON workspace_memory_facts(scope, updated_at DESC)"},

    {"workspace_preferences", R"sql(CREATE TABLE IF NOT EXISTS workspace_preferences (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    payload TEXT NOT NULL,
    is_active INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"workspace_mcp_allowlist", R"sql(CREATE TABLE IF NOT EXISTS workspace_mcp_allowlist (
    entry_id INTEGER PRIMARY KEY AUTOINCREMENT,
    host_pattern TEXT NOT NULL UNIQUE,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_workspace_mcp_allowlist_host",
     "CREATE INDEX IF NOT EXISTS idx_workspace_mcp_allowlist_host ON workspace_mcp_allowlist(host_pattern)"},

    {"workspace_llm_settings", R"sql(CREATE TABLE IF NOT EXISTS workspace_llm_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    adapter_id TEXT NOT NULL DEFAULT 'inherit',
    accuracy_mode TEXT NOT NULL DEFAULT 'balanced',
    offline INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    // --- the workspace retrofit ---------------------------------------------------------------
    {"retrofit:workspace_preferences_new", R"sql(CREATE TABLE workspace_preferences_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    payload TEXT NOT NULL,
    is_active INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(workspace_id, name)
))sql"},
    {"retrofit:copy:workspace_preferences", R"sql(INSERT INTO workspace_preferences_new
    (id, workspace_id, name, payload, is_active, created_at)
SELECT id, ?1, name, payload, is_active, created_at FROM workspace_preferences)sql"},
    {"idx_workspace_preferences_workspace",
     "CREATE INDEX IF NOT EXISTS idx_workspace_preferences_workspace ON workspace_preferences(workspace_id, is_active DESC)"},

    {"retrofit:workspace_mcp_allowlist_new", R"sql(CREATE TABLE workspace_mcp_allowlist_new (
    entry_id INTEGER PRIMARY KEY AUTOINCREMENT,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    host_pattern TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(workspace_id, host_pattern)
))sql"},
    {"retrofit:copy:workspace_mcp_allowlist", R"sql(INSERT INTO workspace_mcp_allowlist_new
    (entry_id, workspace_id, host_pattern, created_at)
SELECT entry_id, ?1, host_pattern, created_at FROM workspace_mcp_allowlist)sql"},
    {"idx_workspace_mcp_allowlist_workspace",
     "CREATE INDEX IF NOT EXISTS idx_workspace_mcp_allowlist_workspace ON workspace_mcp_allowlist(workspace_id, host_pattern)"},

    {"retrofit:workspace_memory_facts_new", R"sql(CREATE TABLE workspace_memory_facts_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    scope TEXT NOT NULL DEFAULT 'default',
    key TEXT NOT NULL,
    value_text TEXT NOT NULL,
    decided_by TEXT,
    evidence_json TEXT NOT NULL DEFAULT '{}',
    expires_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(workspace_id, scope, key)
))sql"},
    {"retrofit:copy:workspace_memory_facts", R"sql(INSERT INTO workspace_memory_facts_new
    (id, workspace_id, scope, key, value_text, decided_by, evidence_json, expires_at, created_at, updated_at)
SELECT id, ?1, scope, key, value_text, decided_by, evidence_json, expires_at, created_at, updated_at
FROM workspace_memory_facts)sql"},
    {"idx_workspace_memory_workspace_updated",
     "CREATE INDEX IF NOT EXISTS idx_workspace_memory_workspace_updated ON workspace_memory_facts(workspace_id, updated_at DESC)"},

    {"retrofit:workspace_llm_settings_new", R"sql(CREATE TABLE workspace_llm_settings_new (
    workspace_id TEXT PRIMARY KEY REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    adapter_id TEXT NOT NULL DEFAULT 'inherit',
    accuracy_mode TEXT NOT NULL DEFAULT 'balanced',
    offline INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    // The old singleton id is dropped; the default workspace becomes the key.
    {"retrofit:copy:workspace_llm_settings", R"sql(INSERT INTO workspace_llm_settings_new
    (workspace_id, adapter_id, accuracy_mode, offline, updated_at)
SELECT ?1, adapter_id, accuracy_mode, offline, updated_at FROM workspace_llm_settings)sql"},

    // Every workspace gets its LLM settings row; an existing one is left alone.
    {"seed:workspace_llm_settings", R"sql(INSERT OR IGNORE INTO workspace_llm_settings
    (workspace_id, adapter_id, accuracy_mode, offline)
SELECT workspace_id, 'inherit', 'balanced', 0 FROM workspaces)sql"},
};

}  // namespace

// This span is not a script to run from front to back; its entries belong to different moments and
// are told apart by key. The indexes on workspace_id, and seed:workspace_llm_settings, need that
// column, which the old forms lack, so they can run only once the per-workspace twin has taken
// over the plain table name. The workspaces table must also be filled before that seed, because it
// inserts one row per workspace found there: with two workspaces, one of which already has
// settings, it adds one row, and with none it adds nothing.
std::span<const Statement> preferences() { return kPreferences; }

}  // namespace varnoth::ddl
