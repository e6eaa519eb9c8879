// What a Delta transaction log holds, read from its file names alone, and how a version is
// rebuilt from it: from the newest usable checkpoint at or before the version plus the JSON
// commits after it, or from the commits since version 0. Shared by the local and cloud readers.
//
// A version is never rebuilt from an incomplete history: when a commit between the starting point
// and the asked version is missing, the replay is refused instead of returning another state.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse {

struct DeltaLogListing {
    std::vector<int64_t> commits;  // versions of the JSON commits, ascending; repeats kept
    // Complete classic checkpoints: version -> the file names of all its parts, in part order.
    std::map<int64_t, std::vector<std::string>> checkpoints;
};

// A version written in decimal: an optional "+" or "-", then digits only, within the signed
// 64-bit range; nothing else around it.
std::optional<int64_t> parse_delta_version(std::string_view text);

// The version of a commit file name ("00000000000000000007.json", "+7.json", "-1.json"), or none
// for every other name.
std::optional<int64_t> commit_version_of(std::string_view file_name);

// The canonical commit file name of a version: 20 zero-filled digits and ".json".
std::string commit_file_name(int64_t version);

// A commit or a classic checkpoint's file name, no longer than any Delta writer makes one (at
// most 128 bytes): the names classify_delta_log reads.
bool is_delta_log_file(std::string_view file_name);

// Sorts the log's file names into commits and checkpoints ("<v>.checkpoint.parquet", or the parts
// "<v>.checkpoint.<part>.<parts>.parquet" of a multi-part one, kept only when every part is
// there). Other names (the last-checkpoint pointer, checksums, checkpoints named by a UUID) are
// ignored.
DeltaLogListing classify_delta_log(const std::vector<std::string>& file_names);

// The versions a caller may ask for: every commit and checkpoint version, ascending, once each.
std::vector<int64_t> known_versions(const DeltaLogListing& listing);

// "[0, 1, 2]".
std::string version_list_text(const std::vector<int64_t>& versions);

struct DeltaReplayPlan {
    std::optional<int64_t> checkpoint;  // start from this checkpoint's state, else from nothing
    std::vector<int64_t> commits;       // then apply these commits, ascending
};

// How to rebuild `version`. Throws Error: "unknown delta version {v}; known=[…]" for a version
// the log does not hold; "delta log … starts at version {n} …" when neither version 0 nor a
// checkpoint is a starting point; "delta log is missing version {k}" for a gap.
// `log_name` names the log in messages.
DeltaReplayPlan plan_delta_replay(const DeltaLogListing& listing, int64_t version, const std::string& log_name);

}  // namespace varnoth::lakehouse
