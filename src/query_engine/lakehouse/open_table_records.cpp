/*
 * Turns open-table records into JSON objects whose keys are set on every call, and compares two
 * sets of data-file paths into the summary that one of those objects is built from.
 */
#include "query_engine/lakehouse/open_table_records.hpp"

#include "common/json_optional.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace varnoth::lakehouse {

Json OpenTableSnapshot::to_json() const {
    Json j = Json::object();
    j["snapshot_id"] = snapshot_id;
    j["committed_at_ms"] = or_null(committed_at_ms);
    j["parent_snapshot_id"] = or_null(parent_snapshot_id);
    return j;
}

Json SnapshotDiffSummary::to_json() const {
    Json j = Json::object();
    j["from_snapshot_id"] = from_snapshot_id;
    j["to_snapshot_id"] = to_snapshot_id;
    j["added_files"] = added_files;
    j["removed_files"] = removed_files;
    return j;
}

SnapshotDiffSummary diff_file_sets(const std::string& from, const std::string& to, const std::set<std::string>& before,
                                   const std::set<std::string>& after) {
    SnapshotDiffSummary diff{from, to, {}, {}};
    // Both inputs are std::set, so they meet the sorted order set_difference needs and the results
    // come out sorted. With before {a, b} and after {b, c}, added is {c} and removed is {a}.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(diff.added_files));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(diff.removed_files));
    return diff;
}

}  // namespace varnoth::lakehouse
