// Records of pipeline specs, data-quality rules, SCD templates and schema-change
// requests. All write snake_case keys.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <optional>
#include <string>

namespace varnoth::memory {

// Not default_connection_id. Also read back from the workspace-sync snapshot.
struct PipelineSpecRow {
    std::string pipeline_id;
    std::string name;
    std::string spec_json;
    std::optional<std::string> owner;
    std::string updated_at;
    std::optional<std::string> run_target_id;

    static const RecordSchema<PipelineSpecRow>& schema();
};

// Not the contract-binding columns. Also read back from the workspace-sync snapshot.
struct DqRuleRow {
    std::string rule_id;
    std::string name;
    std::string rule_json;
    std::string severity;
    std::string updated_at;

    static const RecordSchema<DqRuleRow>& schema();
};

struct ScdTemplateRow {
    std::string template_id;
    std::string name;
    std::string template_json;
    std::string updated_at;

    static const RecordSchema<ScdTemplateRow>& schema();
};

struct SchemaChangeRequestRow {
    std::string request_id;
    std::string pipeline_id;
    std::string step_id;
    std::string table_format;
    std::string status;
    std::string proposal_json;
    std::string diff_summary_json;
    std::string classification;
    std::string blockers_json;
    std::string created_at;
    std::optional<std::string> resolved_at;
    std::optional<std::string> resolved_by;

    static const RecordSchema<SchemaChangeRequestRow>& schema();
};

}  // namespace varnoth::memory
