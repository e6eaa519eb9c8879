// The agent tools over the schema, the semantic layer and the stored data profile: a column's role,
// names a phrase refers to, join keys between two tables, and registered metrics.
#pragma once
#include "tool_dispatch/tool_call.hpp"

#include <string>
#include <string_view>

namespace varnoth {

// "timestamp", "metric" or "dimension" from the declared type and the name; throws ToolFailure
// when the schema, table or column is not there.
std::string infer_column_role(std::string_view schema_json, const std::string& table, const std::string& column);
// Tables (0.9) and columns (0.75, "table.column") whose lower-cased names the phrase contains.
Json lexical_entity_matches(std::string_view schema_json, const std::string& phrase);
// Left columns whose names match a right column ignoring ASCII case; throws ToolFailure.
Json suggest_join_columns(std::string_view schema_json, const std::string& left, const std::string& right);
// The number of columns over all tables, at least 1; 0 for text that is no schema.
int64_t schema_table_column_count(std::string_view schema_json);

ToolSuccess run_profile_column_tool(const ToolCall& call);
ToolSuccess run_entity_resolve_tool(const ToolCall& call);
ToolSuccess run_join_suggest_tool(const ToolCall& call);
ToolSuccess run_metric_compute_tool(const ToolCall& call);
ToolSuccess run_metric_validate_tool(const ToolCall& call);

}  // namespace varnoth
