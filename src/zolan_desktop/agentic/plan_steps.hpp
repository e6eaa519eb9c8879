// How a plan becomes the run's ordered steps, and a step's title from its tool.
#pragma once
#include "agentic/analysis_plan.hpp"
#include "memory/agent_run_store.hpp"

#include <string>
#include <vector>

namespace varnoth {

std::string tool_step_title(const std::string& tool);

// Sub-agent steps when the plan has sub-questions; else one step per planned tool; else the
// decomposition pair; else generate, validate, execute. Indexes start at 1.
std::vector<memory::AgentStepPlan> steps_from_llm_plan(const std::string& goal, const std::string& schema_json,
                                                       const AnalysisExecutionPlan& plan, bool require_human_approval);

// A plan with the rows it becomes: its steps and the payload of its run's "run_created" event.
struct PlannedRows {
    AnalysisExecutionPlan plan;
    std::vector<memory::AgentStepPlan> steps;
    Json created;

    // Whether the run's lane, each step's input and the event fit the store's limit. A Director
    // plan whose texts do not is a bad plan, and its caller falls back to the classifier's, as for
    // any other.
    bool fit() const;
};

// Whether the tool's catalogue input has "schema_json": a step of it without one takes the call's.
bool tool_takes_schema(const std::string& tool);

// Whether a step of this tool waits for a person in a run that requires approval: the tool's
// catalogue flag, or one of the tools that always wait.
bool tool_needs_approval(const std::string& tool);

// The input of a step of `tool`: `base` (an object) gains "goal", "schema_json" and, with a lane,
// "lane" as the tool takes them, never replacing a key already there.
Json default_step_input(const std::string& tool, Json base, const std::string& goal, const std::string& schema_json,
                        const std::string* lane);

}  // namespace varnoth
