/*
 * Stores policy tags, their assignment to datasets or columns, masking transforms and access
 * grants. The saves for tags, transforms and grants insert or replace by id, then read the row
 * back on the same connection so that the caller gets created_at as stored. Tags alone can be
 * saved in create mode, which is why only their save opens a transaction around a check and a
 * write. The lists come newest first. This code records grants and transforms but does not apply
 * them.
 */
#include "memory/governance_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {
namespace {

// These are macros so that they join with the neighbouring string literals into one SQL text. The
// enclosing namespace does not limit them: they stay defined to the end of the file. A save's
// read-back and the matching list share one column list, so both give the record reader the same
// columns.
#define TAG_COLUMNS "tag_id, name, description, created_at"
#define ASSIGNMENT_COLUMNS "id, dataset_id, tag_id, column_name, created_at"
#define TRANSFORM_COLUMNS "transform_id, name, technique, config_json, pipeline_id, created_at"
#define GRANT_COLUMNS "grant_id, scope, scope_id, principal, level, created_at"

}  // namespace

GovernancePolicyTagRow upsert_policy_tag(const KnowledgeBase& kb, const std::string& tag_id, const std::string& name,
                                         const std::optional<std::string>& description, SaveMode mode) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // Only create mode refuses an id that is in use; otherwise the tag's name and description are
    // overwritten, a missing description clearing the old one.
    if (mode == SaveMode::create)
        refuse_taken_id(*conn, "SELECT name FROM governance_policy_tags WHERE tag_id = ?1", tag_id);
    conn->execute("INSERT INTO governance_policy_tags (tag_id, name, description) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(tag_id) DO UPDATE SET name = excluded.name, description = excluded.description",
                  {tag_id, name, description});
    // Declared outside the block so that it outlives the result rows, which are gone before the
    // commit.
    std::optional<GovernancePolicyTagRow> row;
    {
        auto rows = conn->query("SELECT " TAG_COLUMNS " FROM governance_policy_tags WHERE tag_id = ?1", {tag_id});
        row = read_required_record<GovernancePolicyTagRow>(rows);
    }
    tx.commit();
    return *row;
}

std::vector<GovernancePolicyTagRow> list_policy_tags(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // The limit is bound as given, without a clamp: SQLite returns no rows for 0 and all of them
    // for a negative number.
    auto rows = conn->query("SELECT " TAG_COLUMNS " FROM governance_policy_tags ORDER BY created_at DESC LIMIT ?1",
                            {limit});
    return read_records<GovernancePolicyTagRow>(rows);
}

// Assigning twice is harmless and silent. For a whole-dataset tag, the second call with ("ds",
// "pii", NULL) finds the first row because NULL IS NULL is true, so the SELECT yields nothing to
// insert; with = the comparison would be NULL and a duplicate would get in.
void assign_dataset_policy_tag(const KnowledgeBase& kb, const std::string& dataset_id, const std::string& tag_id,
                               const std::optional<std::string>& column_name) {
    // The UNIQUE constraint lets rows with no column through twice, so a repeat is looked for with IS.
    kb.acquire()->execute("INSERT OR IGNORE INTO dataset_policy_tag_assignments (dataset_id, tag_id, column_name) "
                          "SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM dataset_policy_tag_assignments "
                          "WHERE dataset_id = ?1 AND tag_id = ?2 AND column_name IS ?3)",
                          {dataset_id, tag_id, column_name});
}

std::vector<DatasetPolicyTagAssignmentRow> list_dataset_policy_tags(const KnowledgeBase& kb,
                                                                    const std::optional<std::string>& dataset_id) {
    auto conn = kb.acquire();
    // Only the chosen branch is evaluated, so the optional is read just when it is set. An empty
    // text counts as set and filters by an empty dataset_id.
    auto rows = dataset_id ? conn->query("SELECT " ASSIGNMENT_COLUMNS " FROM dataset_policy_tag_assignments "
                                         "WHERE dataset_id = ?1 ORDER BY created_at DESC",
                                         {*dataset_id})
                           : conn->query("SELECT " ASSIGNMENT_COLUMNS
                                         " FROM dataset_policy_tag_assignments ORDER BY created_at DESC");
    return read_records<DatasetPolicyTagAssignmentRow>(rows);
}

// Has no create mode: an existing transform_id is replaced, including its pipeline_id, which
// becomes NULL when the input has none. created_at is not in the update list, so an edited
// transform keeps its place in the list.
MaskingTransformRow upsert_masking_transform(const KnowledgeBase& kb, const MaskingTransformInput& in) {
    auto conn = kb.acquire();
    conn->execute("INSERT INTO masking_transforms (transform_id, name, technique, config_json, pipeline_id) "
                  "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(transform_id) DO UPDATE SET name = excluded.name, "
                  "technique = excluded.technique, config_json = excluded.config_json, "
                  "pipeline_id = excluded.pipeline_id",
                  {in.transform_id, in.name, in.technique, in.config_json, in.pipeline_id});
    auto rows =
        conn->query("SELECT " TRANSFORM_COLUMNS " FROM masking_transforms WHERE transform_id = ?1", {in.transform_id});
    return read_required_record<MaskingTransformRow>(rows);
}

std::vector<MaskingTransformRow> list_masking_transforms(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // As with the tags, the limit reaches SQLite unchanged.
    auto rows = conn->query("SELECT " TRANSFORM_COLUMNS " FROM masking_transforms ORDER BY created_at DESC LIMIT ?1",
                            {limit});
    return read_records<MaskingTransformRow>(rows);
}

// The grant_id alone identifies a grant. Saving it again with another principal or scope moves the
// grant there and leaves no row for the former holder, so a further grant needs an id of its own.
AclGrantRow upsert_acl_grant(const KnowledgeBase& kb, const AclGrantInput& in) {
    auto conn = kb.acquire();
    conn->execute("INSERT INTO acl_grants (grant_id, scope, scope_id, principal, level) VALUES (?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(grant_id) DO UPDATE SET scope = excluded.scope, scope_id = excluded.scope_id, "
                  "principal = excluded.principal, level = excluded.level",
                  {in.grant_id, in.scope, in.scope_id, in.principal, in.level});
    auto rows = conn->query("SELECT " GRANT_COLUMNS " FROM acl_grants WHERE grant_id = ?1", {in.grant_id});
    return read_required_record<AclGrantRow>(rows);
}

std::vector<AclGrantRow> list_acl_grants(const KnowledgeBase& kb, const std::optional<std::string>& scope,
                                         const std::optional<std::string>& scope_id) {
    auto conn = kb.acquire();
    // scope_id narrows the list only within a scope: scope "dataset" with "ds1" gives the grants
    // of that one, "dataset" alone gives that whole scope, and without a scope the grants are
    // listed unfiltered.
    auto rows = scope && scope_id
                    ? conn->query("SELECT " GRANT_COLUMNS " FROM acl_grants WHERE scope = ?1 AND scope_id = ?2 "
                                  "ORDER BY created_at DESC",
                                  {*scope, *scope_id})
                : scope ? conn->query("SELECT " GRANT_COLUMNS
                                      " FROM acl_grants WHERE scope = ?1 ORDER BY created_at DESC",
                                      {*scope})
                        : conn->query("SELECT " GRANT_COLUMNS " FROM acl_grants ORDER BY created_at DESC");
    return read_records<AclGrantRow>(rows);
}

}  // namespace varnoth::memory
