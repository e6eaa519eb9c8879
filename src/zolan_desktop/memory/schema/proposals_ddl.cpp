// Statement keys: layout_snapshots, operator_plane_sessions, operator_plane_proposals,
// operator_plane_proposal_run_links, unified_proposals, unified_proposal_revisions,
// sql_patch_attempts, agent_policies and their indexes.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Supplies the SQL that creates the tables and indexes for layout snapshots, operator-plane
// sessions and proposals, unified proposals, patch attempts and agent policies. Each entry pairs a
// key with one statement, and proposals() hands the array out in its written order. An index entry
// comes after the entry of its table, because CREATE INDEX fails while the table is absent.
// Deleting a session reaches its proposals and then their run links through ON DELETE CASCADE, and
// deleting a unified proposal takes its revisions and patch attempt along; SQLite does this only
// on connections with foreign keys switched on.
constexpr Statement kProposals[] = {
    // proposal_id and dashboard_id carry no foreign key: the snapshot outlives both.
    {"layout_snapshots", R"sql(CREATE TABLE IF NOT EXISTS layout_snapshots (
    snapshot_id TEXT PRIMARY KEY,
    spec_hash TEXT NOT NULL,
    configuration TEXT NOT NULL,
    recipe_json TEXT NOT NULL,
    proposal_id INTEGER,
    dashboard_id INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_layout_snapshots_spec_hash",
     "CREATE INDEX IF NOT EXISTS idx_layout_snapshots_spec_hash ON layout_snapshots(spec_hash)"},
    {"idx_layout_snapshots_proposal_id",
     "CREATE INDEX IF NOT EXISTS idx_layout_snapshots_proposal_id ON layout_snapshots(proposal_id)"},

    {"operator_plane_sessions", R"sql(CREATE TABLE IF NOT EXISTS operator_plane_sessions (
    session_id TEXT PRIMARY KEY,
    intent_text TEXT NOT NULL,
    constraints_json TEXT NOT NULL DEFAULT '{}',
    schema_signature TEXT NOT NULL DEFAULT '',
    require_approval INTEGER NOT NULL DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"operator_plane_proposals", R"sql(CREATE TABLE IF NOT EXISTS operator_plane_proposals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    payload_json TEXT NOT NULL DEFAULT '{}',
    evidence_json TEXT NOT NULL DEFAULT '[]',
    approval_status TEXT NOT NULL DEFAULT 'pending',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (session_id) REFERENCES operator_plane_sessions(session_id) ON DELETE CASCADE
))sql"},
    {"idx_operator_plane_proposals_session",
     "CREATE INDEX IF NOT EXISTS idx_operator_plane_proposals_session ON operator_plane_proposals(session_id, approval_status, created_at DESC)"},

    {"operator_plane_proposal_run_links", R"sql(CREATE TABLE IF NOT EXISTS operator_plane_proposal_run_links (
    proposal_id INTEGER PRIMARY KEY,
    run_id TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (proposal_id) REFERENCES operator_plane_proposals(id) ON DELETE CASCADE,
    FOREIGN KEY (run_id) REFERENCES agent_runs(run_id)
))sql"},
    {"idx_operator_plane_run_links_run",
     "CREATE INDEX IF NOT EXISTS idx_operator_plane_run_links_run ON operator_plane_proposal_run_links(run_id, created_at DESC)"},

    {"unified_proposals", R"sql(CREATE TABLE IF NOT EXISTS unified_proposals (
    proposal_id INTEGER PRIMARY KEY AUTOINCREMENT,
    request_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    risk_tier TEXT NOT NULL DEFAULT 'medium',
    priority INTEGER NOT NULL DEFAULT 50,
    owner TEXT,
    source_tool TEXT,
    source_run_id TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    critic_reasons_json TEXT NOT NULL DEFAULT '[]',
    cost_preview_json TEXT NOT NULL DEFAULT '{}',
    rejection_category TEXT,
    rejection_reason_text TEXT,
    decided_by TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(request_id, kind)
))sql"},
    {"idx_unified_proposals_queue",
     "CREATE INDEX IF NOT EXISTS idx_unified_proposals_queue ON unified_proposals(status, risk_tier, priority DESC, created_at DESC)"},

    {"unified_proposal_revisions", R"sql(CREATE TABLE IF NOT EXISTS unified_proposal_revisions (
    proposal_id INTEGER NOT NULL,
    revision_index INTEGER NOT NULL,
    before_json TEXT NOT NULL DEFAULT '{}',
    proposed_json TEXT NOT NULL DEFAULT '{}',
    after_preview_json TEXT NOT NULL DEFAULT '{}',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (proposal_id, revision_index),
    FOREIGN KEY (proposal_id) REFERENCES unified_proposals(proposal_id) ON DELETE CASCADE
))sql"},
    {"idx_unified_proposal_revisions_lookup",
     "CREATE INDEX IF NOT EXISTS idx_unified_proposal_revisions_lookup ON unified_proposal_revisions(proposal_id, revision_index DESC)"},

    // An approval of an SQL patch that is running, or ran and was never recorded: one row per
    // proposal, written before the SQL runs and deleted with the approval.
    {"sql_patch_attempts", R"sql(CREATE TABLE IF NOT EXISTS sql_patch_attempts (
    proposal_id INTEGER PRIMARY KEY,
    revision_index INTEGER NOT NULL,
    started_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (proposal_id) REFERENCES unified_proposals(proposal_id) ON DELETE CASCADE
))sql"},

    {"agent_policies", R"sql(CREATE TABLE IF NOT EXISTS agent_policies (
    policy_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    policy_json TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
};

}  // namespace

// The span points into a static array, so it stays valid for the whole program. Run the entries
// front to back. IF NOT EXISTS lets the list run again on an existing database, but a column added
// to a CREATE TABLE text here does not reach a table that already exists; that takes an ALTER
// TABLE. Run links reference agent_runs without a cascade, so with foreign keys on, a run that
// still has a link cannot be deleted. UNIQUE(request_id, kind) gives a request one unified
// proposal per kind: repeating both values fails, while the same request with another kind is
// accepted.
std::span<const Statement> proposals() { return kProposals; }

}  // namespace varnoth::ddl
