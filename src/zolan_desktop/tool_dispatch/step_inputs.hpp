// What a step takes from the outputs of the run's earlier steps: the newest SQL and the newest
// decomposition plan.
#pragma once
#include "memory/rows/agent_run_rows.hpp"

#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;
struct ToolCall;

// The "sql" string of the step's output object, or nothing.
std::optional<std::string> step_sql_from_output(const memory::AgentStepRow& step);

// The SQL of the highest-indexed step whose output carries one; throws ToolFailure "Could not
// resolve SQL from prior agent steps" when none does.
std::string resolve_sql_for_step_dispatch(const KnowledgeBase& kb, const std::string& run_id);
// The same over the steps the call carries, read from the run when it carries none.
std::string resolve_sql_for_step_dispatch(const ToolCall& call);

// The newest "plan_json" (a non-blank string as stored, or an object as compact text), or nothing.
std::optional<std::string> resolve_decomposition_plan_for_run(const KnowledgeBase& kb, const std::string& run_id);
std::optional<std::string> resolve_decomposition_plan_for_run(const ToolCall& call);

}  // namespace varnoth
