// The agent's request for SQL, handed to NL-to-SQL's generator with the settings the agent uses
// (one user message, compact schema).
#pragma once
#include <optional>
#include <string>

namespace varnoth {

struct AppState;
class LlmState;

struct AgentSqlRequest {
    std::string goal;
    std::string schema_json;
    std::optional<std::string> plan_json;
    std::optional<std::string> analysis_mode;
};

// The model's reply text; throws Error with the generator's message.
std::string generate_sql_for_agent(const AgentSqlRequest& request, const AppState& app, LlmState& llm);

}  // namespace varnoth
