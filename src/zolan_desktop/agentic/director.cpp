/*
 * Asks the model for a JSON plan and turns the reply into an AnalysisExecutionPlan.
 * plan_analysis_execution tries that call first, takes the lane classifier's plan when it throws,
 * and applies the analysis mode last, whichever source the plan came from. The system prompt and
 * the reply reader depend on each other: the keys shown to the model are the ones looked up in its
 * answer.
 */
#include "agentic/director.hpp"

#include "common/error.hpp"

#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "nl2sql/analysis_mode.hpp"
#include "tool_dispatch/tool_registry.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

std::string director_system_prompt(const std::string& schema_json) {
    std::string tools;
    // The list is built from the registry on each call, so the prompt follows the registry without
    // a second list to maintain here.
    for (const auto& t : tool_registry())
        tools += (tools.empty() ? "" : "\n") + ("  - `" + t.name + "` [" + t.risk_tier + "]: " + t.description);
    // These keys are the ones llm_plan_agent_execution reads. Renaming one only here makes the
    // reader skip or default that field without an error.
    const std::string example =
        R"({"lane":"sql_bi","reasoning":"...","planned_tools":[{"tool":"generate_sql","rationale":"...","input_overrides":{}}],"spawn_subagents":false,"subagent_goals":[]})";
    const std::string lines[] = {
        "You are the Director agent for Varnoth, a data analysis platform.",
        engine_dialect_note(schema_json),
        "Your task: given a user's analytical goal and schema JSON, produce a JSON execution plan that picks the "
        "right analysis lane and selects the optimal agent tool sequence.",
        "",
        "AVAILABLE TOOLS:",
        tools,
        "",
        "LANES: sql_bi | forecast | timeseries_stats | ml_experimental | conversational",
        "",
        "OUTPUT \u2014 a single JSON object ONLY (no markdown, no explanation outside JSON):",
        example,
        "",
        "PLANNING RULES:",
        "- Use only tool names from the AVAILABLE TOOLS list above.",
        "- For descriptive questions about the schema or dataset (\"what is this about?\", \"what tables exist?\", "
        "\"describe the data\"): use lane=conversational and planned_tools=[]",
        "- For simple lookups and BI questions: [generate_sql, validate_sql_plan, execute_query]",
        "- For ambiguous columns or entity references: prepend profile.column or entity.resolve before generate_sql",
        "- For forecast/ML/time-series: include context.assemble as the first step",
        "- For complex multi-part questions (root cause, compare segments, multi-metric): set spawn_subagents=true "
        "and put 2-4 focused sub-questions in subagent_goals instead of a long planned_tools list",
        "- Keep planned_tools to 3-6 items. Never include a tool just to fill space.",
        "- Always end with execute_query unless the goal is purely exploratory/definitional or lane=conversational.",
    };
    std::string prompt;
    // A newline goes in only once the prompt holds text, so each empty entry between two lines
    // comes out as a blank line.
    for (const auto& line : lines) prompt += (prompt.empty() ? "" : "\n") + line;
    return prompt;
}

AnalysisExecutionPlan llm_plan_agent_execution(LlmState& llm, const std::string& goal, const std::string& schema_json,
                                               const KnowledgeBase* kb) {
    LlmChatRequest chat;
    chat.operation = "agent_director_plan";
    chat.system_prompt = director_system_prompt(schema_json);
    // The whole schema text travels in the user message; the system prompt gets only what
    // engine_dialect_note returns for it.
    chat.messages.push_back({"user", "Goal: " + goal + "\n\nSchema JSON:\n" + schema_json});
    chat.max_tokens = 2048;
    chat.json_mode = true;
    LlmOutcome reply = run_llm_chat(llm, llm.config().get(), kb, chat);
    if (!reply.ok()) throw Error(reply.error);
    Json answer = parse_llm_json_object(*reply.answer);

    AnalysisExecutionPlan plan;
    if (auto tools = answer.find("planned_tools"); tools != answer.end() && tools->is_array())
        for (const auto& e : *tools) {
            // An entry counts only with both tool and rationale as strings. Others are skipped one
            // by one, so a malformed entry does not cost the rest of the plan, and the order is
            // kept.
            if (!e.is_object() || !e.contains("tool") || !e["tool"].is_string() || !e.contains("rationale") ||
                !e["rationale"].is_string())
                continue;
            // Absent overrides are stored as JSON null, which stays distinct from an empty object
            // sent by the model.
            plan.planned_tools.push_back({e["tool"].get<std::string>(), e["rationale"].get<std::string>(),
                                          e.contains("input_overrides") ? e["input_overrides"] : Json(nullptr)});
        }
    if (plan.planned_tools.empty()) throw Error("Director plan returned no planned_tools");
    // A missing or non-string lane becomes sql_bi; a string is kept as given.
    plan.lane = answer.contains("lane") && answer["lane"].is_string() ? answer["lane"].get<std::string>() : "sql_bi";
    const std::string reasoning =
        answer.contains("reasoning") && answer["reasoning"].is_string() ? answer["reasoning"].get<std::string>() : "";
    // Comparing with true, rather than converting to bool, makes a value such as "true" or 1 count
    // as false instead of throwing.
    const bool spawn = answer.contains("spawn_subagents") && answer["spawn_subagents"] == true;
    // Goals are read only when spawning was asked for; otherwise those in the reply are ignored.
    if (spawn)
        if (auto goals = answer.find("subagent_goals"); goals != answer.end() && goals->is_array())
            for (const auto& g : *goals)
                if (g.is_string()) plan.subagent_goals.push_back(g.get<std::string>());
    plan.primary_reason = reasoning;
    plan.reasons = {reasoning};
    // The prompt asks for no horizon, so a plan from the model carries this fixed value.
    plan.recommended_horizon = 12;
    // Four planned tools are enough to decompose without spawning; three are not. With spawning
    // the flag is set even if no goal was usable.
    plan.should_decompose = spawn || plan.planned_tools.size() >= 4;
    plan.director_reasoning = reasoning;
    return plan;
}

AnalysisExecutionPlan plan_analysis_execution(LlmState& llm, const KnowledgeBase* kb, const std::string& user_query,
                                              const std::string& schema_json,
                                              const std::optional<std::string>& analysis_mode) {
    // Parsed outside the try, so an exception from it would reach the caller instead of selecting
    // the classifier.
    const AnalysisMode mode = parse_analysis_mode(analysis_mode);
    AnalysisExecutionPlan plan;
    try {
        plan = llm_plan_agent_execution(llm, user_query, schema_json, kb);
    } catch (const std::exception&) {
        // The call threw before the assignment, so nothing of a partly read reply mixes into the
        // classifier's plan.
        plan = classify_analysis_lane(user_query, schema_json);
    }
    return apply_analysis_mode_to_plan(std::move(plan), mode);
}

}  // namespace varnoth
