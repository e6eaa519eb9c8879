/*
 * Keeps the single dry-run policy row and records the temporary files dry runs write. A dry run's
 * artifact passes through in steps: temp_prefix_directory turns the policy's prefix into a local
 * directory, free_temp_artifact_id finds an unused id, and insert_temp_artifact records the file
 * once it exists. The expiry stored with that record is what the cleanup later compares with the
 * current time.
 */
#include "memory/dry_run_policy_store.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/millisecond_ids.hpp"
#include "memory/workspace_docs_store.hpp"

#include <sqlite3.h>

namespace varnoth::memory {

namespace {

// The policy is kept under the fixed id 1, which the upsert below writes as well; the two must
// agree.
constexpr const char* kSelectPolicy =
    "SELECT id, temp_prefix_uri, retention_ttl_seconds, cleanup_policy, allow_temp_writes, updated_at "
    "FROM dry_run_workspace_policy WHERE id = 1";

}  // namespace

// nullopt means no policy was ever stored or the row is gone; no defaults are filled in here.
std::optional<DryRunWorkspacePolicyRow> get_dry_run_workspace_policy(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    auto rows = conn->query(kSelectPolicy);
    if (!rows.next()) return std::nullopt;
    return read_record<DryRunWorkspacePolicyRow>(rows);
}

DryRunWorkspacePolicyRow upsert_dry_run_workspace_policy(const KnowledgeBase& kb,
                                                         const std::optional<std::string>& temp_prefix_uri,
                                                         std::int64_t retention_ttl_seconds,
                                                         const std::string& cleanup_policy, bool allow_temp_writes) {
    // A second save hits the conflict on id 1 and replaces the four settings, so there is never a
    // second policy row from here. updated_at is set explicitly only on that path; the INSERT part
    // does not name it.
    kb.acquire()->execute(
        "INSERT INTO dry_run_workspace_policy (id, temp_prefix_uri, retention_ttl_seconds, cleanup_policy, "
        "allow_temp_writes) VALUES (1, ?1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE SET "
        "temp_prefix_uri = excluded.temp_prefix_uri, retention_ttl_seconds = excluded.retention_ttl_seconds, "
        "cleanup_policy = excluded.cleanup_policy, allow_temp_writes = excluded.allow_temp_writes, "
        "updated_at = CURRENT_TIMESTAMP",
        {temp_prefix_uri, retention_ttl_seconds, cleanup_policy, allow_temp_writes ? 1 : 0});
    auto row = get_dry_run_workspace_policy(kb);
    if (!row) throw Error("dry_run_workspace_policy missing after upsert");
    return *row;
}

std::optional<std::filesystem::path> temp_prefix_directory(std::string_view prefix_uri) {
    std::string_view prefix = text::trim(prefix_uri);
    if (prefix.empty()) return std::nullopt;
    if (prefix.starts_with("file://")) return std::filesystem::path(prefix.substr(7));
    if (prefix.starts_with("s3://") || prefix.starts_with("gs://") || prefix.starts_with("https://"))
        return std::nullopt;
    return std::filesystem::path(prefix);
}

// Finds an id by probing, without reserving it: the id counts as taken only once
// insert_temp_artifact has written its row.
std::string free_temp_artifact_id(const KnowledgeBase& kb, const std::string& pipeline_id, std::int64_t now_ms) {
    // Probes instead of inserting: the row is written only after its marker file exists.
    return insert_with_millisecond_id("dra_" + pipeline_id + "_", now_ms, "dry_run_temp_artifacts.artifact_id",
                                      [&](const std::string& id) {
                                          auto taken = kb.acquire()->query_int(
                                              "SELECT 1 FROM dry_run_temp_artifacts WHERE artifact_id = ?1", {id});
                                          // A hit is reported as the error SQLite itself would
                                          // raise for a duplicate key, so the helper handles the
                                          // probe like a failed insert and moves on. If
                                          // "dra_p1_1000" is taken, "dra_p1_1001" is tried next.
                                          if (taken)
                                              throw SqliteError(SQLITE_CONSTRAINT_PRIMARYKEY,
                                                                "UNIQUE constraint failed: "
                                                                "dry_run_temp_artifacts.artifact_id");
                                      });
}

// Stores expires_at as the text given. The cleanup compares it as text, so it must have the same
// RFC 3339 form as the cleanup's `now`, or the order would not follow time.
DryRunTempArtifactRow insert_temp_artifact(const KnowledgeBase& kb, const std::string& artifact_id,
                                           const std::string& pipeline_id, const std::string& uri,
                                           const std::string& expires_at) {
    auto conn = kb.acquire();
    conn->execute("INSERT INTO dry_run_temp_artifacts (artifact_id, pipeline_id, uri, expires_at, status) "
                  "VALUES (?1, ?2, ?3, ?4, 'active')",
                  {artifact_id, pipeline_id, uri, expires_at});
    // Read back on the same connection to pick up created_at, which the INSERT does not supply.
    auto rows = conn->query("SELECT artifact_id, pipeline_id, uri, created_at, expires_at, status "
                            "FROM dry_run_temp_artifacts WHERE artifact_id = ?1",
                            {artifact_id});
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<DryRunTempArtifactRow>(rows);
}

}  // namespace varnoth::memory
