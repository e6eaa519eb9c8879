/*
 * Looks back over a run's steps for the SQL or plan a later step needs. Both searches walk from
 * the end of the list and stop at the first usable output, so they rely on the steps being listed
 * oldest first. They differ when nothing is found: the SQL search throws ToolFailure, while the
 * plan search returns nothing so that generation can go on.
 */
#include "tool_dispatch/step_inputs.hpp"

#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "memory/agent_run_store.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "tool_dispatch/tool_call.hpp"

#include <nlohmann/json.hpp>


namespace varnoth {

namespace {

std::optional<Json> parsed_output(const memory::AgentStepRow& step) {
    if (!step.output_json) return std::nullopt;
    // A step's output wraps the values it read (a result's cells in its rows).
    Json value = parse_own_json_or_discarded(*step.output_json);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> step_sql_from_output(const memory::AgentStepRow& step) {
    auto value = parsed_output(step);
    if (!value || !value->is_object()) return std::nullopt;
    auto sql = value->find("sql");
    if (sql == value->end() || !sql->is_string()) return std::nullopt;
    return sql->get<std::string>();
}

namespace {

std::string newest_sql(const std::vector<memory::AgentStepRow>& steps) {
    // For outputs holding SQL A, a plan, SQL B and a chart, in that order, the walk passes over
    // the chart and returns B.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        if (auto sql = step_sql_from_output(*step)) return *sql;
    throw ToolFailure("Could not resolve SQL from prior agent steps");
}

std::optional<std::string> newest_plan(const std::vector<memory::AgentStepRow>& steps) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        auto value = parsed_output(*step);
        if (!value || !value->is_object()) continue;
        auto plan = value->find("plan_json");
        if (plan == value->end()) continue;
        // A blank string, or a plan_json of another type such as null, fails both tests, and the
        // walk goes on to older steps so that it does not hide their plan.
        if (plan->is_string() && !trim_white(plan->get_ref<const std::string&>()).empty())
            return plan->get<std::string>();
        if (plan->is_object()) return plan->dump();
    }
    return std::nullopt;
}

}  // namespace

std::string resolve_sql_for_step_dispatch(const KnowledgeBase& kb, const std::string& run_id) {
    return newest_sql(memory::list_agent_steps(kb, run_id));
}

std::string resolve_sql_for_step_dispatch(const ToolCall& call) {
    // The test is on the pointer, not on the list's size: a call that carries an empty list is
    // answered from it, without reading the knowledge base.
    return call.steps ? newest_sql(*call.steps) : resolve_sql_for_step_dispatch(*call.kb, call.run_id);
}

std::optional<std::string> resolve_decomposition_plan_for_run(const KnowledgeBase& kb, const std::string& run_id) {
    std::vector<memory::AgentStepRow> steps;
    // The SQL lookup lets a failed read propagate; here it is logged and treated as no plan.
    try {
        steps = memory::list_agent_steps(kb, run_id);
    } catch (const std::exception& e) {
        log::warn("zolan_desktop_lib::agentic",
                  "resolve_decomposition_plan_for_run: list_agent_steps failed \u2014 falling back to single-shot "
                  "generation run_id=" + run_id + " error=" + e.what());
        return std::nullopt;  // generation goes on without a plan
    }
    return newest_plan(steps);
}

std::optional<std::string> resolve_decomposition_plan_for_run(const ToolCall& call) {
    return call.steps ? newest_plan(*call.steps) : resolve_decomposition_plan_for_run(*call.kb, call.run_id);
}

}  // namespace varnoth
