// Store operations of data quality: the stored data profile.
#pragma once
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

// Replaces row 1 of data_profile; a payload over the metadata limit is refused and nothing stored.
void store_data_profile(const KnowledgeBase& kb, const std::string& payload, const std::string& signature);
// The payload of row 1 whatever its signature; nothing when no profile is stored.
std::optional<std::string> get_stored_data_profile(const KnowledgeBase& kb);

}  // namespace varnoth::memory

#include "memory/rows/contract_monitor_rows.hpp"

#include <optional>
#include <vector>

namespace varnoth::memory {

// Writes the tag's class, signals and confidence under (profile, table, column); a first save
// also takes `tag_id`. Returns the row as stored.
PiiColumnTag upsert_pii_tag(const KnowledgeBase& kb, const std::string& tag_id, const std::string& profile_key,
                            const PiiColumnTag& tag);
// One profile's tags, or every profile's when none is given; sorted by profile, table, column.
std::vector<PiiColumnTag> list_pii_tags(const KnowledgeBase& kb, const std::optional<std::string>& profile_key);
void delete_pii_tag(const KnowledgeBase& kb, const std::string& profile_key, const std::string& table_name,
                    const std::string& column_name);

}  // namespace varnoth::memory

namespace varnoth::memory {

// Inserts the snapshot, then keeps the profile's five newest (ties: the later insert is newer).
// Returns the row as stored.
SchemaSnapshotRow save_schema_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id,
                                       const std::string& profile_key, const std::string& schema_json,
                                       std::int64_t table_count);
std::optional<SchemaSnapshotRow> get_latest_schema_snapshot(const KnowledgeBase& kb, const std::string& profile_key);

}  // namespace varnoth::memory

namespace varnoth::memory {

struct MonitorSpecInput {
    std::string monitor_id;
    std::string name;
    std::optional<std::string> dataset_id;
    std::string query_sql;
    std::string condition;
    double threshold = 0.0;
    std::int64_t window_hours = 24;
    bool enabled = true;
};

MonitorSpecRow upsert_monitor_spec(const KnowledgeBase& kb, const MonitorSpecInput& input);
std::vector<MonitorSpecRow> list_monitor_specs(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id);
void toggle_monitor(const KnowledgeBase& kb, const std::string& monitor_id, bool enabled);
void delete_monitor_spec(const KnowledgeBase& kb, const std::string& monitor_id);
// Newest first; a negative limit lists every matching alert.
std::vector<AlertEventRow> list_alert_events(const KnowledgeBase& kb, const std::optional<std::string>& monitor_id,
                                             std::int64_t limit, bool include_acknowledged);
void acknowledge_alert(const KnowledgeBase& kb, const std::string& alert_id);
// Inserts the alert (an id already taken gets a "_2", "_3"... suffix, so no firing is lost),
// stamps the monitor's last_fired_at when its condition held (`fired`) and returns the stored alert.
AlertEventRow record_alert_event(const KnowledgeBase& kb, const std::string& alert_id, const std::string& monitor_id,
                                 std::optional<double> value, const std::optional<std::string>& message,
                                 bool fired = true);

}  // namespace varnoth::memory
