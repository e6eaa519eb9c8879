// The agent tools that reach the query engine, the run's own while it is still the active one.
// Model-written SQL runs only after the read-only check, through the sessions' guarded path
// (time-out that cancels, row and byte caps).
#pragma once
#include "tool_dispatch/tool_call.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnoth {

ToolSuccess run_execute_query_tool(const ToolCall& call);
ToolSuccess run_sample_representative_tool(const ToolCall& call);
ToolSuccess run_sql_explain_plan_tool(const ToolCall& call);
// Bytes, rows and cost from the engine's dry run, or from the SQL's length when it gives none.
ToolSuccess run_cost_estimate_tool(const ToolCall& call);

// The SQL trimmed, with " LIMIT n" appended (after dropping trailing ";") unless it has " limit ".
std::string append_limit_if_missing(std::string_view sql, uint64_t limit);

// Largest result byte count a query tool keeps, so its payload stays under the stored-value limit.
inline constexpr uint64_t kAgentQueryByteCap = 200'000;

}  // namespace varnoth
