// The record of the append-only artifact lineage log (column lineage has its own table).
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <optional>
#include <string>

namespace varnoth::memory {

// JSON keys in snake_case.
struct LineageEventRow {
    std::string lineage_id;
    std::optional<std::string> parent_lineage_id;  // absent for a first step
    std::optional<std::string> run_id;
    std::string stage;
    std::string artifact_type;
    std::string artifact_id;
    std::string payload_json;
    std::string created_at;

    static const RecordSchema<LineageEventRow>& schema();
};

}  // namespace varnoth::memory
