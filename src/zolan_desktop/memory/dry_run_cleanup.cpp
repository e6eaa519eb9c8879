// Removal of expired dry-run temporary outputs. A row's uri is only a record of where a file was
// written (a synced row may name any path): the file is deleted only when it is a regular
// ".marker.json" file directly or deeper inside the policy's temporary directory after both are
// resolved (no "..", no symbolic link leading out). The row goes either way.
#include "common/log.hpp"
#include "common/time.hpp"
#include "memory/dry_run_policy_store.hpp"
#include "memory/knowledge_base.hpp"

#include <vector>

namespace varnoth {

namespace memory {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "zolan_desktop::dry_run";

// "file:///tmp/x" and "/tmp/x" name the same file; other schemes are not local files.
std::optional<fs::path> local_path(std::string_view uri) {
    if (uri.starts_with("file://")) uri.remove_prefix(7);
    else if (uri.find("://") != std::string_view::npos) return std::nullopt;
    if (uri.empty()) return std::nullopt;
    return fs::path(uri);
}

bool inside(const fs::path& dir, const fs::path& candidate) {
    auto d = dir.begin();
    auto c = candidate.begin();
    for (; d != dir.end(); ++d, ++c)
        if (c == candidate.end() || *c != *d) return false;
    return c != candidate.end();  // strictly below the directory
}

// The real location of the artifact's file when it may be deleted; nothing otherwise.
std::optional<fs::path> confined_marker(const fs::path& path, const fs::path& temp_dir) {
    const std::string name = path.filename().string();
    if (name.size() <= kTempMarkerSuffix.size() || !name.ends_with(kTempMarkerSuffix)) return std::nullopt;
    std::error_code ec;
    const fs::path real_dir = fs::canonical(temp_dir, ec);
    if (ec) return std::nullopt;
    // Resolve the file's directory (symlinks and ".." included) but not the file itself: a
    // symlink at the artifact's place is not followed.
    const fs::path real_parent = fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    if (ec) return std::nullopt;
    const fs::path candidate = real_parent / path.filename();
    if (!inside(real_dir, candidate)) return std::nullopt;
    return candidate;
}

void remove_marker_file(const DryRunTempArtifactRow& row, const std::optional<DryRunWorkspacePolicyRow>& policy) {
    // Compared exactly: " delete_prefix" keeps the files. Without a row the default
    // "delete_prefix" applies, but with no temporary directory nothing lies inside it.
    if (policy && policy->cleanup_policy != "delete_prefix") return;
    std::error_code ec;
    const auto path = local_path(row.uri);
    if (!path || !fs::exists(fs::symlink_status(*path, ec))) return;  // already gone, or not a local file
    auto refuse = [&](const std::string& why) {
        log::warn(kLogTarget, "not deleting dry-run artifact " + row.artifact_id + " at " + row.uri + ": " + why);
    };
    const auto dir = policy && policy->temp_prefix_uri ? temp_prefix_directory(*policy->temp_prefix_uri) : std::nullopt;
    if (!dir) return refuse("no local temporary directory is set");
    const auto file = confined_marker(*path, *dir);
    if (!file) return refuse("it is not a marker file inside the temporary directory");
    const auto status = fs::symlink_status(*file, ec);
    if (ec || !fs::exists(status)) return;
    if (!fs::is_regular_file(status)) return refuse("it is not a regular file");
    if (!fs::remove(*file, ec) && ec)
        log::warn(kLogTarget, "could not delete dry-run artifact " + row.artifact_id + ": " + ec.message());
}

}  // namespace

std::int64_t cleanup_expired_dry_run_temp_artifacts(const KnowledgeBase& kb, const std::string& now) {
    std::vector<DryRunTempArtifactRow> expired;
    {
        auto conn = kb.acquire();
        // RFC 3339 text of one form on both sides, so the text comparison orders by time.
        auto rows = conn->query("SELECT artifact_id, pipeline_id, uri, created_at, expires_at, status "
                                "FROM dry_run_temp_artifacts WHERE expires_at < ?1 AND status = 'active'",
                                {now});
        expired = read_records<DryRunTempArtifactRow>(rows);
    }
    std::int64_t deleted = 0;
    for (const DryRunTempArtifactRow& row : expired) {
        remove_marker_file(row, get_dry_run_workspace_policy(kb));  // the policy in force now decides
        kb.acquire()->execute("DELETE FROM dry_run_temp_artifacts WHERE artifact_id = ?1", {row.artifact_id});
        ++deleted;
    }
    return deleted;
}

}  // namespace memory

std::int64_t KnowledgeBase::cleanup_expired_dry_run_temp_artifacts() const {
    return memory::cleanup_expired_dry_run_temp_artifacts(*this, time::format_rfc3339_offset(time::now_instant()));
}

}  // namespace varnoth
