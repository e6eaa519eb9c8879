// Records shared by the open-table readers (Delta, Iceberg): one snapshot of a table and the
// difference in data files between two snapshots.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::lakehouse {

struct OpenTableSnapshot {
    std::string snapshot_id;
    std::optional<int64_t> committed_at_ms;
    std::optional<std::string> parent_snapshot_id;
};

struct SnapshotDiffSummary {
    std::string from_snapshot_id;
    std::string to_snapshot_id;
    std::vector<std::string> added_files;    // real data-file paths, sorted
    std::vector<std::string> removed_files;
};

}  // namespace varnoth::lakehouse
