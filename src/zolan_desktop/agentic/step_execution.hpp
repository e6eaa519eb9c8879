// Advances an agent run by at most one step per call: stops at a step that waits for a person,
// otherwise runs the step's tool and records the outcome, then asks the Orchestrator whether the
// rest of the plan should change after a query-producing step.
#pragma once
#include "common/json.hpp"

#include <memory>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;
class KnowledgeBase;
class LlmState;

struct AgentExecuteNextRequest {
    std::string run_id;
    std::string schema_json;

    static AgentExecuteNextRequest from_json(const Json& value);
};

// The run view after the call.
std::string execute_agent_next_step(AppState& app, LlmState& llm, const AgentExecuteNextRequest& request);

struct ReplanDecision {
    bool replan = false;
    std::string reasoning;
    std::vector<std::string> inject_tools;  // catalogued tools only
};

// The Orchestrator's verdict; any failure counts as "no re-plan".
ReplanDecision check_replan_after_step(LlmState& llm, const KnowledgeBase& kb, const std::string& goal,
                                       const std::string& tool, const std::string& output,
                                       const std::string& remaining);

}  // namespace varnoth
