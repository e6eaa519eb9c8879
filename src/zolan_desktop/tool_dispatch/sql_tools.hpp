// The agent tools that write and check SQL.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

ToolSuccess run_generate_sql_tool(const ToolCall& call);
ToolSuccess run_validate_sql_plan_tool(const ToolCall& call);

}  // namespace varnoth
