#include "tool_dispatch/sql_tools.hpp"

#include "nl2sql/sql_blocks.hpp"
#include "nl2sql/sql_validation.hpp"
#include "query_engine/records.hpp"
#include "tool_dispatch/sql_generation.hpp"
#include "tool_dispatch/step_inputs.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

ToolSuccess run_generate_sql_tool(const ToolCall& call) {
    AgentSqlRequest request;
    request.goal = input_string(call.input, "goal").value_or(call.run.goal);
    request.schema_json = call.schema_json;
    auto given_plan = input_string(call.input, "decomposition_plan");
    if (given_plan && !trim_white(*given_plan).empty())
        request.plan_json = given_plan;
    else
        request.plan_json = resolve_decomposition_plan_for_run(*call.kb, call.run_id);
    request.analysis_mode = input_string(call.input, "analysis_mode");

    const std::string reply = generate_sql_for_agent(request, *call.app, *call.llm);
    auto blocks = extract_sql_blocks(reply);
    if (blocks.empty()) throw ToolFailure("No SQL block found in generate_sql response");
    const bool plan_attached = request.plan_json.has_value();

    Json payload = Json::object();
    payload["response_text"] = reply;
    payload["sql"] = blocks.front();
    payload["plan_attached"] = plan_attached;
    Json summary = Json::object();
    summary["resolved_sql"] = blocks.front();
    summary["response_length"] = reply.size();
    summary["plan_attached"] = plan_attached;
    return {compact_json(payload),
            tool_record(call.tool_name, std::move(summary), 0.6,
                        plan_attached ? "Generated SQL from goal, schema, and prior decomposition plan"
                                      : "Generated SQL from goal and schema context (no prior plan)")};
}

ToolSuccess run_validate_sql_plan_tool(const ToolCall& call) {
    std::string sql = resolve_sql_for_step_dispatch(*call.kb, call.run_id);
    SqlGuardrailResult verdict = validate_sql_plan(sql, call.schema_json);
    if (!verdict.valid) throw ToolFailure(verdict.user_hint.value_or("SQL validation failed"));
    Json payload = Json::object();
    payload["valid"] = true;
    payload["retryable"] = verdict.retryable;
    payload["sql"] = sql;
    Json summary = Json::object();
    summary["resolved_sql"] = sql;
    summary["valid"] = true;
    summary["retryable"] = verdict.retryable;
    return {compact_json(payload), tool_record(call.tool_name, std::move(summary), 0.8, "SQL guardrails and syntax checks passed")};
}

}  // namespace varnoth
