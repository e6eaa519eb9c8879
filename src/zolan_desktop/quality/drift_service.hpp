// Schema snapshots of a profile and drift against the newest one.
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"
#include "quality/pii_tags.hpp"
#include "quality/schema_drift.hpp"

#include <string>

namespace varnoth {
struct AppState;
}

namespace varnoth::quality {

memory::SchemaSnapshotRow snapshot_schema(const AppState& app, const std::string& profile_key,
                                          const std::string& schema_json, const MillisClock& clock = system_millis());

// Refuses a current document without a `tables` array rather than report every table dropped.
SchemaDiffReport detect_schema_drift(const AppState& app, const std::string& profile_key,
                                     const std::string& current_schema_json);

}  // namespace varnoth::quality
