// Records of workspace sync: the one remote origin (which keeps the pushed snapshot itself), the
// conflicts found by pulls and the audit log; and the snapshot document.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"
#include "zolan_desktop/memory/rows/catalog_rows.hpp"
#include "zolan_desktop/memory/rows/pipeline_spec_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::memory {

// JSON keys in snake_case; the snapshot travels as one JSON string, not a nested object.
struct SyncRemoteOriginRow {
    std::int64_t id = 0;
    std::string origin_kind;
    std::string remote_url;
    std::string branch;
    std::string strategy;
    std::int64_t remote_version = 0;
    std::optional<std::string> last_push_at;
    std::optional<std::string> last_pull_at;
    std::int64_t last_applied_remote_version = 0;
    std::optional<std::string> remote_snapshot_json;
    std::string updated_at;

    static const RecordSchema<SyncRemoteOriginRow>& schema();
};

// JSON keys in snake_case.
struct SyncConflictRow {
    std::string conflict_id;
    std::string entity_type;  // "dataset", "asset", "pipeline_spec", "dq_rule" or "semantic_model"
    std::string entity_id;
    std::int64_t local_version = 0;
    std::int64_t remote_version = 0;
    std::string local_payload_json;
    std::string remote_payload_json;
    std::optional<std::string> resolution;  // absent while open
    std::optional<std::string> resolved_at;
    std::string created_at;

    static const RecordSchema<SyncConflictRow>& schema();
};

// JSON keys in snake_case.
struct SyncAuditRow {
    std::int64_t id = 0;
    std::string action;
    std::string actor;
    std::string summary_json;
    std::string created_at;

    static const RecordSchema<SyncAuditRow>& schema();
};

// The document a push stores in the origin row and a pull applies. Read it from stored text with
// record_from_json_text<SyncSnapshot>, so that a repeated key is reported.
struct SyncSnapshot {
    std::vector<CatalogDatasetRow> datasets;
    std::vector<PublishedAssetRow> assets;
    std::vector<PipelineSpecRow> pipeline_specs;
    std::vector<DqRuleRow> dq_rules;
    std::optional<std::string> semantic_model_payload;  // may be missing or null
    std::string captured_at;  // RFC 3339, UTC
    std::string actor;

    static const RecordSchema<SyncSnapshot>& schema();
};

}  // namespace varnoth::memory
