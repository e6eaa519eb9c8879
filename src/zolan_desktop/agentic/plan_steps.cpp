/*
 * Turns an analysis plan into the ordered steps a run stores, and answers per-tool questions about
 * titles, schema input and approval. steps_from_llm_plan picks one shape for the plan, has
 * default_step_input complete each planned tool's input, and builds the rows through the local
 * step helper. PlannedRows::fit measures finished rows against the store's limit, so it is asked
 * after the steps exist. Nothing is written to the knowledge base here.
 */
#include "agentic/plan_steps.hpp"

#include "memory/stored_values.hpp"
#include "tool_dispatch/schema_copies.hpp"
#include "tool_dispatch/tool_registry.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace varnoth {

namespace {

bool is_one_of(const std::string& tool, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (tool == n) return true;
    return false;
}

// Tests for the key alone, so a key present with null or an empty string counts as given and
// stays.
void add_missing(Json& input, const char* key, const std::string& value) {
    if (!input.contains(key)) input[key] = value;
}

memory::AgentStepPlan step(int64_t index, std::string title, std::string tool, const Json& input, bool approval) {
    memory::AgentStepPlan s;
    s.step_index = index;
    s.title = std::move(title);
    s.tool_name = std::move(tool);
    s.input_json = text_leaving_schema_out_to_fit(input);
    s.approval_required = approval;
    return s;
}

}  // namespace

bool tool_takes_schema(const std::string& tool) {
    // Built from the registry on the first call and kept for the life of the process, so later
    // calls only search the set.
    static const std::set<std::string> takers = [] {
        std::set<std::string> names;
        for (const auto& entry : tool_registry()) {
            // With exceptions turned off, a schema that does not parse becomes a discarded value.
            // It is no object, so that tool is left out and the others are still read.
            const Json schema = Json::parse(entry.input_schema_json, nullptr, false);
            const Json* properties = schema.is_object() && schema.contains("properties") ? &schema["properties"] : nullptr;
            if (properties && properties->is_object() && properties->contains("schema_json")) names.insert(entry.name);
        }
        return names;
    }();
    return takers.count(tool) > 0;
}

std::string tool_step_title(const std::string& tool) {
    static const std::map<std::string, std::string> titles = {
        {"generate_sql", "Generate SQL"},
        {"execute_query", "Execute query"},
        {"validate_sql_plan", "Validate SQL plan"},
        {"decompose_analysis", "Decompose analysis"},
        {"execute_decomposed_analysis", "Execute decomposition plan"},
        {"sql.rewrite", "Rewrite SQL"},
        {"sql.explain_plan", "Explain SQL plan"},
        {"profile.column", "Profile column"},
        {"sample.representative", "Sample data"},
        {"metric.compute", "Compute metric"},
        {"metric.validate", "Validate metric"},
        {"entity.resolve", "Resolve entity"},
        {"context.assemble", "Assemble context"},
        {"director.spawn_subagents", "Spawn subagents"},
        {"director.synthesize", "Synthesize results"},
    };
    // A tool without an entry gets its own name with dots and underscores as spaces: "audit.emit"
    // becomes "audit emit", its case unchanged.
    if (auto it = titles.find(tool); it != titles.end()) return it->second;
    std::string title = tool;
    for (char& c : title)
        if (c == '.' || c == '_') c = ' ';
    return title;
}

bool tool_needs_approval(const std::string& tool) {
    // These three wait whatever their catalogue flag says, so the check comes before the lookup.
    if (is_one_of(tool, {"audit.emit", "run.submit", "publish.push_batch"})) return true;
    const auto* entry = find_agent_tool(tool);
    return entry && entry->approval_default;
}

bool PlannedRows::fit() const {
    const auto fits = [](std::size_t bytes) { return bytes <= memory::kMetadataPayloadLimit; };
    // Sizes are in bytes and the limit itself still fits. Replacing invalid UTF-8 keeps dump from
    // throwing here, so odd text in the plan yields an answer instead of an exception.
    if (!fits(plan.lane.size()) || !fits(created.dump(-1, ' ', false, Json::error_handler_t::replace).size()))
        return false;
    return std::all_of(steps.begin(), steps.end(), [&](const auto& step) { return fits(step.input_json.size()); });
}

Json default_step_input(const std::string& tool, Json input, const std::string& goal, const std::string& schema_json,
                        const std::string* lane) {
    // A plan may carry no overrides or a value that is not an object. Starting from an empty
    // object keeps the keyed writes below from throwing on an array or a string.
    if (!input.is_object()) input = Json::object();
    if (is_one_of(tool, {"generate_sql", "context.assemble", "decompose_analysis"})) {
        add_missing(input, "goal", goal);
        add_missing(input, "schema_json", schema_json);
        if (lane && tool == "generate_sql") add_missing(input, "lane", *lane);
    } else if (tool == "execute_decomposed_analysis") {
        add_missing(input, "goal", goal);
    } else if (is_one_of(tool, {"sql.rewrite", "profile.column", "sql.explain_plan", "validate_sql_plan"})) {
        // These tools gain the schema but no goal. A tool named in none of the branches keeps its
        // input as it came.
        add_missing(input, "schema_json", schema_json);
    }
    return input;
}

std::vector<memory::AgentStepPlan> steps_from_llm_plan(const std::string& goal, const std::string& schema_json,
                                                       const AnalysisExecutionPlan& plan, bool require_human_approval) {
    std::vector<memory::AgentStepPlan> steps;
    const bool gate = require_human_approval;
    // Sub-questions win: a plan that also lists planned tools gets just these two steps.
    if (!plan.subagent_goals.empty()) {
        Json spawn = {{"goal", goal}, {"schema_json", schema_json}, {"subagent_goals", plan.subagent_goals}};
        // The list of children starts empty because the spawn step has not run when the plan is
        // made.
        Json synth = {{"goal", goal}, {"child_run_ids", Json::array()}};
        steps.push_back(step(1, "Spawn subagents", "director.spawn_subagents", spawn, gate));
        steps.push_back(step(2, "Synthesize results", "director.synthesize", synth, gate));
        return steps;
    }
    if (!plan.planned_tools.empty()) {
        // Numbers follow the order of the plan, so three planned tools become steps 1, 2 and 3.
        int64_t index = 1;
        for (const auto& call : plan.planned_tools) {
            Json input = default_step_input(call.tool, call.input_overrides, goal, schema_json, &plan.lane);
            // In a run that requires approval, the catalogue decides which planned tools wait.
            steps.push_back(step(index++, tool_step_title(call.tool), call.tool, input,
                                 gate && tool_needs_approval(call.tool)));
        }
        return steps;
    }
    Json full = {{"goal", goal}, {"schema_json", schema_json}, {"lane", plan.lane}};
    if (plan.should_decompose) {
        steps.push_back(step(1, "Generate decomposition plan", "decompose_analysis", full, gate));
        steps.push_back(step(2, "Execute decomposition plan", "execute_decomposed_analysis", full, gate));
        return steps;
    }
    steps.push_back(step(1, "Generate SQL", "generate_sql", full, gate));
    // With approval required the three flags are true, false, false: the plan marks just the
    // generation step. Execution starts from an empty input because no SQL exists yet at planning
    // time.
    steps.push_back(step(2, "Validate SQL plan", "validate_sql_plan", Json{{"schema_json", schema_json}}, false));
    steps.push_back(step(3, "Execute query", "execute_query", Json::object(), false));
    return steps;
}

}  // namespace varnoth
