// The Director: the model call that plans an analysis (lane, tools, sub-questions). It never falls
// back itself; its callers use the lane classifier when it fails.
#pragma once
#include "agentic/analysis_plan.hpp"

#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;
class LlmState;

std::string director_system_prompt(const std::string& schema_json);

// Throws Error with the model call's, the reply's or "Director plan returned no planned_tools".
AnalysisExecutionPlan llm_plan_agent_execution(LlmState& llm, const std::string& goal, const std::string& schema_json,
                                               const KnowledgeBase* kb);

// The Director's plan, or the classifier's when the Director fails; the mode applied to either.
AnalysisExecutionPlan plan_analysis_execution(LlmState& llm, const KnowledgeBase* kb, const std::string& user_query,
                                              const std::string& schema_json,
                                              const std::optional<std::string>& analysis_mode);

}  // namespace varnoth
