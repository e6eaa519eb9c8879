// Removal of expired dry-run temporary outputs. A row's uri is only a record of where a file was
// written: the file is deleted only when it is a regular file inside the policy's temporary
// prefix after both are resolved (no "..", no symlink leading out of the prefix).
#include "common/log.hpp"
#include "common/time.hpp"
#include "memory/knowledge_base.hpp"

#include <vector>

namespace varnoth {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "zolan_desktop::dry_run";

struct Policy {
    std::optional<std::string> temp_prefix_uri;
    std::string cleanup_policy = "delete_prefix";  // the column default when no row exists
};

Policy read_policy(memory::Connection& conn) {
    Policy policy;
    auto row = conn.query("SELECT temp_prefix_uri, cleanup_policy FROM dry_run_workspace_policy WHERE id = 1");
    if (row.next()) {
        if (!row.is_null("temp_prefix_uri")) policy.temp_prefix_uri = row.text("temp_prefix_uri");
        policy.cleanup_policy = row.text("cleanup_policy");
    }
    return policy;
}

// "file:///tmp/x" and "/tmp/x" name the same local path; other schemes are not local files.
std::optional<fs::path> local_path(std::string_view uri) {
    constexpr std::string_view kFileScheme = "file://";
    if (uri.substr(0, kFileScheme.size()) == kFileScheme) uri.remove_prefix(kFileScheme.size());
    else if (uri.find("://") != std::string_view::npos) return std::nullopt;
    if (uri.empty()) return std::nullopt;
    return fs::path(uri);
}

bool inside(const fs::path& dir, const fs::path& candidate) {
    auto d = dir.begin();
    auto c = candidate.begin();
    for (; d != dir.end(); ++d, ++c)
        if (c == candidate.end() || *c != *d) return false;
    return c != candidate.end();  // strictly below the prefix
}

// The real location of the artifact's file when it may be deleted; nothing otherwise.
std::optional<fs::path> confined_file(const std::string& uri, const std::string& prefix_uri) {
    auto path = local_path(uri);
    auto prefix = local_path(prefix_uri);
    if (!path || !prefix || path->filename().empty()) return std::nullopt;
    std::error_code ec;
    fs::path real_prefix = fs::canonical(*prefix, ec);
    if (ec) return std::nullopt;
    // Resolve the directory (symlinks and ".." included) but not the file itself: a symlink
    // at the artifact's place is not followed.
    fs::path real_dir = fs::canonical(path->parent_path().empty() ? fs::path(".") : path->parent_path(), ec);
    if (ec) return std::nullopt;
    fs::path name = path->filename();
    if (name == "." || name == "..") return std::nullopt;
    fs::path candidate = real_dir / name;
    if (!inside(real_prefix, candidate)) return std::nullopt;
    return candidate;
}

void remove_artifact_file(const std::string& artifact_id, const std::string& uri, const Policy& policy) {
    if (policy.cleanup_policy != "delete_prefix") return;
    std::error_code ec;
    auto where = local_path(uri);
    if (!where || !fs::exists(fs::symlink_status(*where, ec))) return;  // already gone, or not a local file
    auto refuse = [&](const std::string& why) {
        log::warn(kLogTarget, "not deleting dry-run artifact " + artifact_id + " at " + uri + ": " + why);
    };
    if (!policy.temp_prefix_uri) return refuse("no temporary prefix is set");
    auto file = confined_file(uri, *policy.temp_prefix_uri);
    if (!file) return refuse("it lies outside the temporary prefix");
    auto status = fs::symlink_status(*file, ec);
    if (ec || !fs::exists(status)) return;
    if (!fs::is_regular_file(status)) return refuse("it is not a regular file");
    if (!fs::remove(*file, ec) && ec)
        log::warn(kLogTarget, "could not delete dry-run artifact " + artifact_id + ": " + ec.message());
}

}  // namespace

std::int64_t KnowledgeBase::cleanup_expired_dry_run_temp_artifacts() const {
    auto conn = acquire();
    struct Expired {
        std::string artifact_id;
        std::string uri;
    };
    std::vector<Expired> expired;
    {
        // RFC 3339 text on both sides, so the text comparison orders by time.
        auto rows = conn->query(
            "SELECT artifact_id, uri FROM dry_run_temp_artifacts WHERE expires_at < ?1 AND status = 'active'",
            {time::now_rfc3339()});
        while (rows.next()) expired.push_back({rows.text("artifact_id"), rows.text("uri")});
    }
    std::int64_t deleted = 0;
    for (const Expired& row : expired) {
        remove_artifact_file(row.artifact_id, row.uri, read_policy(*conn));
        conn->execute("DELETE FROM dry_run_temp_artifacts WHERE artifact_id = ?1", {row.artifact_id});
        ++deleted;
    }
    return deleted;
}

}  // namespace varnoth
