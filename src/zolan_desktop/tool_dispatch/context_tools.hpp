// The agent tools that gather context: the run's context bundle and keyword search over the
// document corpus. Neither consults the policy or the approval queue.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

ToolSuccess run_context_assemble_tool(const ToolCall& call);
ToolSuccess run_context_retrieve_documents_tool(const ToolCall& call);

}  // namespace varnoth
