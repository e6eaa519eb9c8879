// Column lineage of a pipeline's steps, read off the spec document and stored as spec-derived
// column lineage events.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

struct ColumnLineageEdge {
    std::string dataset_id;
    std::string column_name;
    std::string edge_kind;
    std::string transform_kind;
    std::optional<std::string> upstream_dataset_id;
    std::optional<std::string> upstream_column;
    std::optional<std::string> transform_expr;
    float confidence = 1.0f;
    bool from_sql = false;
};

// "pipe_{P}::step::{step}", P being the pipeline id less one leading "pipe_".
std::string step_dataset_id(const std::string& pipeline_id, const std::string& step_id);

// The edges of the document in a stable order. Only the column maps of "transform" nodes are
// read for now; SQL steps yield none until SQL lineage extraction exists.
std::vector<ColumnLineageEdge> extract_from_spec(const std::string& pipeline_id, const Json& spec);

// Replaces the pipeline's spec-derived events ("pipeline:{P}:step:" and "pipe_{P}::step::"
// prefixes) with the document's edges in one transaction; an edge that cannot be recorded is
// logged and skipped. The number recorded; a failing deletion throws.
std::int64_t refresh_pipeline_step_lineage(const KnowledgeBase& kb, const std::string& pipeline_id, const Json& spec);

}  // namespace varnoth::pipeline
