// Statement keys: governance_policy_tags, dataset_policy_tag_assignments,
// idx_dataset_policy_tag_assignments_dataset, masking_transforms, acl_grants, idx_acl_grants_scope.
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Each entry pairs a lookup key with one complete SQL statement, and an index entry must follow
// its table because SQLite refuses to index a table that does not exist. IF NOT EXISTS makes a
// second run harmless, but it also means that a column changed here never reaches a table already
// on disk. No foreign keys are declared: deleting a tag leaves its assignments in place, so
// whoever deletes one must clear dataset_policy_tag_assignments as well. config_json defaults to
// '{}', so a transform inserted without options still holds a JSON object.
constexpr Statement kGovernance[] = {
    {"governance_policy_tags", R"sql(CREATE TABLE IF NOT EXISTS governance_policy_tags (
    tag_id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    description TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"dataset_policy_tag_assignments", R"sql(CREATE TABLE IF NOT EXISTS dataset_policy_tag_assignments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dataset_id TEXT NOT NULL,
    tag_id TEXT NOT NULL,
    column_name TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(dataset_id, tag_id, column_name)
))sql"},
    {"idx_dataset_policy_tag_assignments_dataset",
     "CREATE INDEX IF NOT EXISTS idx_dataset_policy_tag_assignments_dataset ON dataset_policy_tag_assignments(dataset_id)"},

    {"masking_transforms", R"sql(CREATE TABLE IF NOT EXISTS masking_transforms (
    transform_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    technique TEXT NOT NULL,
    config_json TEXT NOT NULL DEFAULT '{}',
    pipeline_id TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"acl_grants", R"sql(CREATE TABLE IF NOT EXISTS acl_grants (
    grant_id TEXT PRIMARY KEY,
    scope TEXT NOT NULL,
    scope_id TEXT NOT NULL,
    principal TEXT NOT NULL,
    level TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_acl_grants_scope", "CREATE INDEX IF NOT EXISTS idx_acl_grants_scope ON acl_grants(scope, scope_id)"},
};

}  // namespace

// The span only views kGovernance, whose static storage keeps it valid for the whole run, and its
// length comes from the array, so a new entry needs no count changed.
std::span<const Statement> governance() { return kGovernance; }

}  // namespace varnoth::ddl
