// The workspace's dry-run policy (one row) and the temporary artifacts dry runs write.
#pragma once
#include "common/time.hpp"
#include "memory/rows/run_target_rows.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {
class KnowledgeBase;
namespace memory {

// Marker files end so; the cleanup deletes nothing else.
inline constexpr std::string_view kTempMarkerSuffix = ".marker.json";

std::optional<DryRunWorkspacePolicyRow> get_dry_run_workspace_policy(const KnowledgeBase& kb);
// Stores the values unchanged and reads the row back.
DryRunWorkspacePolicyRow upsert_dry_run_workspace_policy(const KnowledgeBase& kb,
                                                         const std::optional<std::string>& temp_prefix_uri,
                                                         std::int64_t retention_ttl_seconds,
                                                         const std::string& cleanup_policy, bool allow_temp_writes);

// The local directory a temporary prefix names: trimmed, "file://" removed; nullopt for the
// object-store and web schemes ("s3://", "gs://", "https://", case-sensitive) and blank text.
// Any other text is a local path, relative ones from the working directory.
std::optional<std::filesystem::path> temp_prefix_directory(std::string_view prefix_uri);

// A "dra_{pipeline}_{ms}" id that no artifact row has yet (the next free millisecond otherwise).
std::string free_temp_artifact_id(const KnowledgeBase& kb, const std::string& pipeline_id, std::int64_t now_ms);
DryRunTempArtifactRow insert_temp_artifact(const KnowledgeBase& kb, const std::string& artifact_id,
                                           const std::string& pipeline_id, const std::string& uri,
                                           const std::string& expires_at);

// Deletes the artifact rows whose expires_at sorts strictly before `now` (RFC 3339 text of the
// same form), with their marker files while the policy in force says "delete_prefix". The number
// of rows deleted.
std::int64_t cleanup_expired_dry_run_temp_artifacts(const KnowledgeBase& kb, const std::string& now);

}  // namespace memory
}  // namespace varnoth
