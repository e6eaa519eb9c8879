// Runs the tool of one agent step: reads the active workspace, picks the tool's arm by exact name
// and hands back the payload and result record, or the failure's message. The orchestration
// tools are handled in front of it (agentic/sub_agents).
#pragma once
#include "tool_dispatch/tool_call.hpp"

#include <variant>

namespace varnoth {

// A failure message, or the success pair. Never throws for a tool's own failure.
std::variant<std::string, ToolSuccess> execute_agent_tool_base(ToolCall call);

}  // namespace varnoth
