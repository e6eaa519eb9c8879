/*
 * Turns a goal into SQL or a plan, checks SQL, and runs a plan's sub-queries. The tools are linked
 * through their payload keys: SQL goes under "sql" and a plan under "plan_json", which is where
 * the step lookups search when a later step needs them, so renaming a key breaks that hand-over.
 * Generation, rewriting and decomposition check the engine binding before they call the model.
 */
#include "tool_dispatch/sql_tools.hpp"

#include "app/app_state.hpp"
#include "nl2sql/decomposition.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "nl2sql/sql_generation.hpp"
#include "nl2sql/sql_validation.hpp"
#include "query_engine/records.hpp"
#include "tool_dispatch/sql_generation.hpp"
#include "tool_dispatch/step_inputs.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

ToolSuccess run_generate_sql_tool(const ToolCall& call) {
    require_call_engine(call);
    AgentSqlRequest request;
    request.goal = input_string(call.input, "goal").value_or(call.run.goal);
    request.schema_json = call.schema_json;
    auto given_plan = input_string(call.input, "decomposition_plan");
    // A plan of nothing but white space counts as not given, so the run's newest plan is looked up
    // instead. That may also yield nothing, and generation then works from goal and schema alone.
    if (given_plan && !trim_white(*given_plan).empty())
        request.plan_json = given_plan;
    else
        request.plan_json = resolve_decomposition_plan_for_run(call);
    request.analysis_mode = input_string(call.input, "analysis_mode");

    const std::string reply = generate_sql_for_agent(request, *call.app, *call.llm);
    auto blocks = extract_sql_blocks(reply);
    if (blocks.empty()) throw ToolFailure("No SQL block found in generate_sql response");
    const bool plan_attached = request.plan_json.has_value();

    Json payload = Json::object();
    payload["response_text"] = reply;
    // Only the first block is used when the reply holds several; the whole reply stays readable in
    // response_text.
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
    std::string sql = resolve_sql_for_step_dispatch(call);
    // call_engine throws here if the run's engine is no longer the active one, so the SQL is not
    // judged by the rules of another target.
    SqlGuardrailResult verdict = validate_sql_plan(sql, call.schema_json, sql_target_of(call_engine(call)));
    if (!verdict.valid) throw ToolFailure(verdict.user_hint.value_or("SQL validation failed"));
    Json payload = Json::object();
    // An invalid verdict has already thrown, so valid can be a constant, and retryable describes
    // accepted SQL only.
    payload["valid"] = true;
    payload["retryable"] = verdict.retryable;
    payload["sql"] = sql;
    Json summary = Json::object();
    summary["resolved_sql"] = sql;
    summary["valid"] = true;
    summary["retryable"] = verdict.retryable;
    return {compact_json(payload), tool_record(call.tool_name, std::move(summary), 0.8, "SQL guardrails and syntax checks passed")};
}

ToolSuccess run_sql_rewrite_tool(const ToolCall& call) {
    // The SQL must be in the step input: unlike validation, a rewrite does not look back at
    // earlier steps.
    const std::string sql = required_string(call.input, "sql.rewrite", "sql");
    require_call_engine(call);
    const std::string instruction =
        input_string(call.input, "instruction").value_or("Improve readability without changing semantics.");
    GenerateSqlInput input;
    input.messages.push_back({"user", instruction + "\n\nRewrite this SQL (preserve semantics, return one SQL block only):\n```sql\n" +
                                          sql + "\n```"});
    input.schema_json = input_string(call.input, "schema_json").value_or(call.schema_json);
    input.compact_schema = true;
    const std::string reply = generate_sql(*call.app, *call.llm, input);
    auto blocks = extract_sql_blocks(reply);
    if (blocks.empty()) throw ToolFailure("No SQL in rewrite response");
    Json payload = {{"sql", blocks.front()}, {"rationale", "LLM rewrite under generate_sql guardrails"}};
    return {payload.dump(),
            tool_record(call.tool_name, {{"resolved_sql", blocks.front()}}, 0.58, "sql.rewrite via constrained SQL generator")};
}

ToolSuccess run_decompose_analysis_tool(const ToolCall& call) {
    require_call_engine(call);
    const std::string goal = input_string(call.input, "goal").value_or(call.run.goal);
    const std::string plan = decompose_analysis(*call.app, *call.llm, goal, call.schema_json);
    // With exceptions turned off, unparsable text gives a discarded value, which is not an object.
    // The step count is then 0 and the plan text is still returned as it came.
    Json parsed = Json::parse(plan, nullptr, false);
    size_t steps = 0;
    if (parsed.is_object() && parsed.contains("steps") && parsed["steps"].is_array()) steps = parsed["steps"].size();
    Json summary = {{"plan_steps", steps}, {"produced_plan", true}};
    // The plan is embedded as a JSON string, not as a nested object; newest_plan returns that form
    // unchanged.
    return {Json{{"plan_json", plan}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.7, "Decomposition plan generated from schema-aware planner")};
}

ToolSuccess run_execute_decomposed_analysis_tool(const ToolCall& call) {
    const std::string goal = input_string(call.input, "goal").value_or(call.run.goal);
    DecompositionExecution run =
        execute_decomposed_analysis(*call.app, *call.llm, goal, call.schema_json, call_binding(call));
    int64_t completed = 0, failed = 0;
    for (const auto& step : run.steps) {
        // The comparison adds 0 or 1. A status other than these three enters neither count, so
        // four steps with ok, completed, failed and some other status give 2 completed and 1
        // failed.
        completed += step.status == "ok" || step.status == "completed";
        failed += step.status == "failed";
    }
    Json summary = {{"step_count", run.steps.size()}, {"completed_steps", completed}, {"failed_steps", failed}};
    return {run.to_json().dump(), tool_record(call.tool_name, std::move(summary), 0.65,
                                              "Executed decomposition plan across stepwise sub-queries")};
}

}  // namespace varnoth
