// Store operations of data quality: the stored data profile.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

// Replaces row 1 of data_profile; a payload over the metadata limit is refused and nothing stored.
void store_data_profile(const KnowledgeBase& kb, const std::string& payload, const std::string& signature);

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
