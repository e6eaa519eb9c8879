// Records of schema snapshots, data and semantic contracts, rule suggestions, metric monitors,
// their alerts and PII column tags. All write snake_case keys; their times are ISO-8601 text.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

// Snapshots carry a profile_key where the contract records carry a dataset_id.
struct SchemaSnapshotRow {
    std::string snapshot_id;
    std::string profile_key;
    std::string schema_json;
    std::int64_t table_count = 0;
    std::string created_at;

    static const RecordSchema<SchemaSnapshotRow>& schema();
};

// Not migrated_to_semantic_contract_id.
struct DataContractRow {
    std::string contract_id;
    std::string dataset_id;
    std::string name;
    std::optional<std::string> owner;
    std::string column_expectations_json;
    std::string quality_thresholds_json;
    // In minutes; absent means no limit was given, which differs from a limit of 0.
    std::optional<std::int64_t> freshness_sla_minutes;
    std::string status;
    std::string last_check_result;
    // Absent while no check time is recorded, although last_check_result and last_violations_json
    // are plain strings and can only be empty text.
    std::optional<std::string> last_checked_at;
    std::string last_violations_json;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<DataContractRow>& schema();
};

// Differs from a data contract in carrying a version and no check results.
struct SemanticContractRow {
    std::string id;
    std::string dataset_id;
    // Text, not a number, so "10" sorts before "9" when versions are compared as strings.
    std::string version;
    std::string status;
    std::string name;
    std::string odcs_json;
    std::optional<std::string> created_by;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SemanticContractRow>& schema();
};

struct SemanticContractBindingRow {
    std::string contract_id;
    std::string rule_id;
    std::string bound_at;

    static const RecordSchema<SemanticContractBindingRow>& schema();
};

struct DqRuleSuggestionRow {
    std::string id;
    std::string dataset_id;
    std::string table_name;
    // Absent when the suggestion names a table but no column.
    std::optional<std::string> column_name;
    std::string expectation;
    std::string draft_json;
    double confidence = 0.0;
    std::optional<std::string> rationale;
    std::string status;
    std::optional<std::string> accepted_rule_id;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<DqRuleSuggestionRow>& schema();
};

struct MonitorSpecRow {
    std::string monitor_id;
    std::string name;
    // A monitor may name no dataset; query_sql is a plain string in either case.
    std::optional<std::string> dataset_id;
    std::string query_sql;
    std::string condition;
    double threshold = 0.0;
    std::int64_t window_hours = 0;
    // A flag held as an integer; it starts at 0, so a record built without setting it reads as not
    // enabled.
    std::int64_t enabled = 0;
    std::optional<std::string> last_fired_at;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<MonitorSpecRow>& schema();
};

struct AlertEventRow {
    std::string alert_id;
    std::string monitor_id;
    std::string fired_at;
    // Test for presence before use: 0.0 is a real reading, an absent value is not.
    std::optional<double> value;
    std::optional<std::string> message;
    // Starts at 0, so a new alert counts as not acknowledged.
    std::int64_t acknowledged = 0;

    static const RecordSchema<AlertEventRow>& schema();
};

// One classified column; also the classifier's own result record.
struct PiiColumnTag {
    std::string tag_id;
    std::string profile_key;
    std::string table_name;
    std::string column_name;
    std::string pii_class;
    // One string even though the name is plural; its layout isn't fixed by this type.
    std::string signals;
    double confidence = 0.0;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<PiiColumnTag>& schema();
};

}  // namespace varnoth::memory
