// Reading the transaction log of a Delta table in a local directory: commit versions, the live
// data files and schema after a version, snapshots, and the file difference between versions.
//
// A version is rebuilt from the newest complete checkpoint at or before it plus the JSON commits
// after it, or from every commit since version 0; a log with a gap on the way is refused rather
// than read with a wrong set of files. Data-file paths from the log never leave the table root.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "common/peer_follow.hpp"
#include "query_engine/lakehouse/open_table_records.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse {

// A version's state. What it may hold is bounded (an add past either bound is refused), since a
// log of many commits can add far more files than any real table keeps.
struct DeltaReplayState {
    std::optional<std::string> schema_string;
    std::set<std::string> live_files;
    uint64_t path_bytes = 0;  // of live_files
    size_t max_files = kMaxLiveDataFiles;
    uint64_t max_path_bytes = kMaxLivePathBytes;
};

// Takes one action of a commit.
using VisitAction = std::function<void(const Json& action)>;

// A line of newline-delimited JSON that does not read. What `visit` throws is passed on as it is.
class JsonLineError : public Error {
public:
    using Error::Error;
};

// Hands the JSON values of newline-delimited text to `visit` in order, each read and dropped in
// turn: a commit may hold hundreds of thousands of actions, and a tree of them all costs some 20
// times the text. Lines are trimmed of white space, blank ones skipped. The text must be valid
// UTF-8. Throws JsonLineError with the JSON reader's message.
void for_each_json_line(std::string_view text, const VisitAction& visit);
// The same for a file, read in pieces so that one line is held at a time (the file's lines must be
// valid UTF-8): "read {path}: …", "json in {path}: …".
void for_each_json_line_of(const std::filesystem::path& file, const VisitAction& visit);
// A commit's snapshot is its version, and the timestamp and readVersion of its commitInfo action:
// this notes them from one of its actions.
void note_commit_info(OpenTableSnapshot& snapshot, const Json& action);
// The versions of the JSON commits in `log_dir`, ascending.
std::vector<int64_t> list_delta_log_versions(const std::filesystem::path& log_dir);
// The highest version of a commit or a checkpoint.
int64_t latest_delta_version(const std::filesystem::path& table_root);
// Applies a metaData, add or remove action; an add carrying a deletion vector is refused, since
// its file's rows are not all live, and so is one past the state's bounds. Other actions change
// nothing.
void apply_delta_action(DeltaReplayState& state, const Json& action);
// The same for one action at a time, as a checkpoint's rows give them.
void apply_delta_schema(DeltaReplayState& state, std::string schema_string);
void apply_delta_add(DeltaReplayState& state, std::string path, bool has_deletion_vector);
void apply_delta_remove(DeltaReplayState& state, const std::string& path);
// The replays and the snapshot listing below read the log's files under `limits`, as a whole (a
// diff's two replays together): past the deadline, the count of files or their bytes, they stop
// with FollowStopped ("delta log {dir} was stopped at …").
DeltaReplayState replay_delta_to_version(const std::filesystem::path& table_root, int64_t version,
                                         const FollowLimits& limits = table_replay_limits());
// The same, counted in a follow the caller holds (a read of the version's data files after it).
DeltaReplayState replay_delta_to_version(const std::filesystem::path& table_root, int64_t version, PeerFollow& follow);
PeerFollow delta_log_follow(const std::filesystem::path& table_root, const FollowLimits& limits = table_replay_limits());
// One snapshot per JSON commit, from its commitInfo action.
std::vector<OpenTableSnapshot> list_delta_snapshots(const std::filesystem::path& table_root,
                                                    const FollowLimits& limits = table_replay_limits());
SnapshotDiffSummary diff_delta_snapshots(const std::filesystem::path& table_root, const std::string& from,
                                         const std::string& to, const FollowLimits& limits = table_replay_limits());
// The local path of a data file named in the log (percent escapes decoded, leading "/" dropped);
// refuses ".." segments, plain or encoded.
std::filesystem::path resolve_table_path(const std::filesystem::path& table_root, const std::string& path);

}  // namespace varnoth::lakehouse
