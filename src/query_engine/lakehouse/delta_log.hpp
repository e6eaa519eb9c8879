// Reading the transaction log of a Delta table in a local directory: commit versions, the live
// data files and schema after a version, snapshots, and the file difference between versions.
//
// A version is rebuilt from the newest complete checkpoint at or before it plus the JSON commits
// after it, or from every commit since version 0; a log with a gap on the way is refused rather
// than read with a wrong set of files. Data-file paths from the log never leave the table root.
#pragma once
#include "common/json.hpp"
#include "query_engine/lakehouse/open_table_records.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse {

struct DeltaReplayState {
    std::optional<std::string> schema_string;
    std::set<std::string> live_files;
};

// The JSON values of newline-delimited text: lines trimmed of white space, blank ones skipped.
// The text must be valid UTF-8. Throws Error with the JSON reader's message.
std::vector<Json> parse_json_lines(std::string_view text);
// parse_json_lines of a file: "read {path}: …", "json in {path}: …".
std::vector<Json> read_json_lines(const std::filesystem::path& file);
// A commit's snapshot: its version, and the timestamp and readVersion of its commitInfo action.
OpenTableSnapshot delta_snapshot_of(int64_t version, const std::vector<Json>& actions);
// The versions of the JSON commits in `log_dir`, ascending.
std::vector<int64_t> list_delta_log_versions(const std::filesystem::path& log_dir);
// The highest version of a commit or a checkpoint.
int64_t latest_delta_version(const std::filesystem::path& table_root);
// Applies metaData, add and remove actions; an add carrying a deletion vector is refused, since
// its file's rows are not all live.
void apply_delta_actions(DeltaReplayState& state, const std::vector<Json>& actions);
// The same for one action at a time, as a checkpoint's rows give them.
void apply_delta_schema(DeltaReplayState& state, std::string schema_string);
void apply_delta_add(DeltaReplayState& state, std::string path, bool has_deletion_vector);
void apply_delta_remove(DeltaReplayState& state, const std::string& path);
DeltaReplayState replay_delta_to_version(const std::filesystem::path& table_root, int64_t version);
// One snapshot per JSON commit, from its commitInfo action.
std::vector<OpenTableSnapshot> list_delta_snapshots(const std::filesystem::path& table_root);
SnapshotDiffSummary diff_delta_snapshots(const std::filesystem::path& table_root, const std::string& from,
                                         const std::string& to);
// The local path of a data file named in the log (percent escapes decoded, leading "/" dropped);
// refuses ".." segments, plain or encoded.
std::filesystem::path resolve_table_path(const std::filesystem::path& table_root, const std::string& path);

}  // namespace varnoth::lakehouse
