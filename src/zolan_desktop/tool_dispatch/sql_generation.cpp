/*
 * Copies the agent's goal, schema, plan and mode into one generator request and returns the reply
 * unparsed, so the caller still has to extract the SQL.
 */
#include "tool_dispatch/sql_generation.hpp"

#include "nl2sql/sql_generation.hpp"

namespace varnoth {

std::string generate_sql_for_agent(const AgentSqlRequest& request, const AppState& app, LlmState& llm) {
    GenerateSqlInput input;
    input.messages.push_back({"user", request.goal});
    input.schema_json = request.schema_json;
    input.decomposition_plan = request.plan_json;
    input.compact_schema = true;
    input.analysis_mode = request.analysis_mode;
    return generate_sql(app, llm, input);
}

}  // namespace varnoth
