// Records shared by the open-table readers (Delta, Iceberg): one snapshot of a table and the
// difference in data files between two snapshots. Written with every key present, in field
// order (absent values as null), both as command results and as agent tool results.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoth::lakehouse {

// What the state of one table version may hold, far past real tables (a few million data files
// with paths of a few hundred bytes): a damaged or hostile log or manifest cannot fill the memory.
inline constexpr size_t kMaxLiveDataFiles = 5'000'000;
inline constexpr uint64_t kMaxLivePathBytes = 1ull << 30;

struct OpenTableSnapshot {
    std::string snapshot_id;
    std::optional<int64_t> committed_at_ms;
    std::optional<std::string> parent_snapshot_id;

    Json to_json() const;
    bool operator==(const OpenTableSnapshot&) const = default;
};

struct SnapshotDiffSummary {
    std::string from_snapshot_id;
    std::string to_snapshot_id;
    std::vector<std::string> added_files;    // real data-file paths, sorted
    std::vector<std::string> removed_files;

    Json to_json() const;
};

// The diff between the data files live at `from` (`before`) and at `to` (`after`).
SnapshotDiffSummary diff_file_sets(const std::string& from, const std::string& to, const std::set<std::string>& before,
                                   const std::set<std::string>& after);

}  // namespace varnoth::lakehouse
