// The two orchestration tools. "director.spawn_subagents" creates, plans and drives one child run
// per sub-goal inside its own step; "director.synthesize" asks the model for one answer over the
// children's results. Children run their steps through the ordinary tool executor, so they get
// the same guards and no person's approval.
#pragma once
#include "tool_dispatch/tool_call.hpp"

#include <string>
#include <variant>

namespace varnoth {

// Children run at most this many steps; one with runnable steps left after that is "failed".
inline constexpr int kChildStepLimit = 12;

extern const char* const kSynthesizerPrompt;

ToolSuccess run_spawn_subagents_tool(const ToolCall& call);
ToolSuccess run_synthesize_tool(const ToolCall& call);

// The entry point of a step's tool: the two orchestration tools here, every other name through
// the tool executor unchanged.
std::variant<std::string, ToolSuccess> execute_agent_tool(ToolCall call);

}  // namespace varnoth
