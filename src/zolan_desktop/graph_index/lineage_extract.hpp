// Column lineage of a pipeline spec document: for each output column of each step, the upstream
// dataset and column feeding it, read from the step's SQL or its column map. Pure: stores nothing,
// never fails (what cannot be read yields fewer edges).
#pragma once
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnoth::graph_index {

struct ColumnLineageEdge {
    std::string dataset_id;
    std::string column_name;
    std::string edge_kind;       // "column_lineage"
    std::string transform_kind;  // "column_map", "identity", "sql_projection", "sql_wildcard"
    std::optional<std::string> upstream_dataset_id;
    std::optional<std::string> upstream_column;
    std::optional<std::string> transform_expr;
    float confidence = 1.0f;
    bool from_sql = false;
};

// "pipe_{pipeline id}::step::{step}", the pipeline id whole: the pipelines sales and pipe_sales
// are two pipelines, and their steps must not share lineage ids.
std::string step_dataset_id(const std::string& pipeline_id, const std::string& step_id);

// Edges in node order, then column-map entries or SELECT items in order, then references in
// expression order; no deduplication.
std::vector<ColumnLineageEdge> extract_from_spec(const std::string& pipeline_id, const Json& spec);

// A column reference: (qualifier, column name).
struct ColumnReference {
    std::optional<std::string> qualifier;
    std::string name;
};

// Appends the column references of one expression of DuckDB's AST, depth first.
void collect_identifiers(const Json& expr, std::vector<ColumnReference>& out);

// The dataset a column qualifier stands for: a step's dataset when it names a node, the name itself
// when it is one of the FROM names, else none (table aliases are not followed).
std::optional<std::string> resolve_table_reference(const std::optional<std::string>& qualifier,
                                                   const std::vector<std::string>& from_names,
                                                   const std::unordered_set<std::string>& node_ids,
                                                   const std::string& pipeline_id);

}  // namespace varnoth::graph_index
