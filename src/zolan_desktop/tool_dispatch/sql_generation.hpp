// The one place the agent asks the model for SQL. NL-to-SQL's own generator replaces the body of
// this function when it lands; callers do not change.
#pragma once
#include "llm/chat_types.hpp"

#include <optional>
#include <string>

namespace varnoth {

struct AppState;
class KnowledgeBase;
class LlmState;

struct AgentSqlRequest {
    std::string goal;
    std::string schema_json;
    std::optional<std::string> plan_json;
    std::optional<std::string> analysis_mode;
};

// The model's reply text, or the failure.
LlmOutcome generate_sql_for_agent(const AgentSqlRequest& request, const KnowledgeBase* kb, LlmState& llm);

}  // namespace varnoth
