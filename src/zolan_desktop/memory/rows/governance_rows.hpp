// Records of the governance catalogues. All write snake_case keys.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

struct GovernancePolicyTagRow {
    std::string tag_id;
    std::string name;
    // Absent and empty text are different values here.
    std::optional<std::string> description;
    std::string created_at;

    static const RecordSchema<GovernancePolicyTagRow>& schema();
};

struct DatasetPolicyTagAssignmentRow {
    // Stays 0 until a value is assigned.
    std::int64_t id = 0;
    std::string dataset_id;
    std::string tag_id;
    // Absent when the assignment names no single column.
    std::optional<std::string> column_name;
    std::string created_at;

    static const RecordSchema<DatasetPolicyTagAssignmentRow>& schema();
};

struct MaskingTransformRow {
    std::string transform_id;
    std::string name;
    std::string technique;
    std::string config_json;
    // Absent for a transform that names no pipeline.
    std::optional<std::string> pipeline_id;
    std::string created_at;

    static const RecordSchema<MaskingTransformRow>& schema();
};

struct AclGrantRow {
    std::string grant_id;
    std::string scope;
    std::string scope_id;
    std::string principal;
    // Plain text, so the compiler accepts any spelling; code that compares levels must use the
    // stored form exactly.
    std::string level;
    std::string created_at;

    static const RecordSchema<AclGrantRow>& schema();
};

}  // namespace varnoth::memory
