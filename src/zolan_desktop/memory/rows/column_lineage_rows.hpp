// Record of one column-lineage edge.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

// camelCase keys; written only.
struct ColumnLineageEventRow {
    // Starts at 0, so an unfilled row holds a defined number.
    std::int64_t id = 0;
    std::string event_id;
    std::string dataset_id;
    std::string column_name;
    std::string edge_kind;
    // This and the next three may be absent, which is not the same as an empty string: a row can
    // describe an edge without an upstream column or a run.
    std::optional<std::string> upstream_dataset_id;
    std::optional<std::string> upstream_column;
    std::optional<std::string> transform_kind;
    std::optional<std::string> run_id;
    std::string payload_json;
    std::string created_at;

    static const RecordSchema<ColumnLineageEventRow>& schema();
};

}  // namespace varnoth::memory
