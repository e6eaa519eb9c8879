// The agent tools that look at the snapshots of a published Delta or Iceberg asset: list them,
// compare two, read a bounded number of rows of one. They only read.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

ToolSuccess run_snapshot_list_tool(const ToolCall& call);
ToolSuccess run_snapshot_diff_tool(const ToolCall& call);
ToolSuccess run_time_travel_tool(const ToolCall& call);

}  // namespace varnoth
