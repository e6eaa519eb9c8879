#include "query_engine/lakehouse/open_table_records.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse {

Json OpenTableSnapshot::to_json() const {
    Json j = Json::object();
    j["snapshot_id"] = snapshot_id;
    j["committed_at_ms"] = committed_at_ms ? Json(*committed_at_ms) : Json();
    j["parent_snapshot_id"] = parent_snapshot_id ? Json(*parent_snapshot_id) : Json();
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

}  // namespace varnoth::lakehouse
