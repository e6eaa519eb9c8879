// The two orchestration tools. "director.spawn_subagents" creates, plans and drives one child run
// per sub-goal inside its own step; "director.synthesize" asks the model for one answer over the
// children's results. Children run their steps through the ordinary tool executor, so they get
// the same guards and no person's approval.
#pragma once
#include "tool_dispatch/tool_call.hpp"

#include <string>
#include <variant>
#include <vector>

namespace varnoth {

namespace memory {
class Connection;
}

// Children run at most this many steps; one with runnable steps left after that is "failed".
inline constexpr int kChildStepLimit = 12;

extern const char* const kSynthesizerPrompt;

// A child's id names its parent: "arun_child_{parent}_{milliseconds}".
std::string child_run_id(const std::string& parent_run_id);
// The run at the top of a chain of children: `run_id` itself when it is no child's. A child is
// driven inside its parent's step, so it shares the top run's lock.
std::string top_run_id(const std::string& run_id);

// The child runs of `run_id` (its own, not theirs) that have not ended.
std::vector<std::string> unended_child_run_ids(memory::Connection& conn, const std::string& run_id);

ToolSuccess run_spawn_subagents_tool(const ToolCall& call);
ToolSuccess run_synthesize_tool(const ToolCall& call);

// The entry point of a step's tool: the two orchestration tools here, every other name through
// the tool executor unchanged.
std::variant<std::string, ToolSuccess> execute_agent_tool(ToolCall call);

}  // namespace varnoth
