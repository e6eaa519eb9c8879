// The agent tools over the workspace's model settings. The two that change them write only when a
// person approved the step; otherwise they show what they would set.
#pragma once
#include "tool_dispatch/tool_call.hpp"

#include <string>
#include <string_view>

namespace varnoth {

// One of four fixed texts for an accuracy mode (trimmed, ASCII lower-cased).
std::string accuracy_mode_tier_note(std::string_view mode);

ToolSuccess run_llm_workspace_settings_tool(const ToolCall& call);
ToolSuccess run_llm_select_adapter_tool(const ToolCall& call);
ToolSuccess run_llm_set_accuracy_mode_tool(const ToolCall& call);

}  // namespace varnoth
