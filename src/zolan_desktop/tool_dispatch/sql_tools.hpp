// The agent tools that write and check SQL.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

ToolSuccess run_generate_sql_tool(const ToolCall& call);
ToolSuccess run_validate_sql_plan_tool(const ToolCall& call);
ToolSuccess run_sql_rewrite_tool(const ToolCall& call);
ToolSuccess run_decompose_analysis_tool(const ToolCall& call);
// Each sub-query goes through NL-to-SQL's own validation before it reaches the engine.
ToolSuccess run_execute_decomposed_analysis_tool(const ToolCall& call);

}  // namespace varnoth
