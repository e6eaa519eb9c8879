/*
 * Runs child agent runs synchronously inside a parent's step and later merges their stored outputs
 * with one model call. Control enters at execute_agent_tool, which keeps the two orchestration
 * tools here and turns their exceptions into an error string. Spawning plans a child, commits its
 * rows, then repeatedly asks the store for the next runnable step, so progress lives in the
 * database rather than in memory. A driven child leaves an event on its parent, and synthesis
 * finds the children through those events; it therefore has to follow spawning unless its input
 * names the ids. Child ids embed the parent's id, which lets ancestry be read from the text alone.
 */
#include "agentic/sub_agents.hpp"

#include "agentic/analysis_plan.hpp"
#include "agentic/kept_texts.hpp"
#include "agentic/director.hpp"
#include "agentic/engine_binding.hpp"
#include "agentic/plan_steps.hpp"
#include "agentic/run_creation.hpp"
#include "common/crypto.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "sessions/bound_engine.hpp"
#include "tool_dispatch/tool_executor.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace varnoth {

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// without it would be private to this file.
const char* const kSynthesizerPrompt =
    "You are the Synthesizer (Critic) agent for Varnoth. Multiple sub-agents each answered a focused slice of the "
    "user's analytical goal. Combine their outputs into a single, coherent, concise analytical answer. Include key "
    "numbers, trends and insights. Do not repeat raw data verbatim \u2014 extract only what matters. Flag any "
    "contradictions between sub-agents if present.";

namespace {

constexpr const char* kSubAgentLogTarget = "zolan_desktop_lib::agent_subagents";
// Building an id, walking up to the top run and listing a run's children all rely on this prefix,
// so it can't change in one of them alone.
constexpr std::string_view kChildPrefix = "arun_child_";

// Lenient reader for model-written input: a non-object, a missing key or a non-array gives an
// empty list, and elements that are not strings are dropped. ["a", 3, "b"] yields "a" and "b".
// Callers decide whether empty is an error.
std::vector<std::string> string_elements(const Json& input, const char* key) {
    std::vector<std::string> out;
    if (!input.is_object()) return out;
    auto it = input.find(key);
    if (it == input.end() || !it->is_array()) return out;
    for (const auto& e : *it)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// Writes whose failure the drive goes on without: the child's own record of what happened.
template <class Write>
void keep_going(const char* what, Write&& write) {
    // Only std::exception is swallowed. Use this for bookkeeping alone; a write that later steps
    // depend on has to report its failure instead.
    try {
        write();
    } catch (const std::exception& e) {
        log::warn(kSubAgentLogTarget, std::string(what) + ": " + e.what());
    }
}

// Turns a plan into the step rows and the payload of the "run_created" event. The plan is moved
// into the result last, because the steps, the tool names and the lane are all read from it first.
PlannedRows planned_child(const ToolCall& call, const std::string& sub_goal, AnalysisExecutionPlan plan) {
    PlannedRows out;
    out.steps = steps_from_llm_plan(sub_goal, call.schema_json, plan, false);
    Json tools = Json::array();
    for (const auto& t : plan.planned_tools) tools.push_back(t.tool);
    out.created = Json::object();
    out.created["lane"] = plan.lane;
    out.created["planned_tools"] = std::move(tools);
    out.created["parent_run_id"] = call.run_id;
    out.plan = std::move(plan);
    return out;
}

// The Director's plan, or the classifier's when the Director fails or its plan does not fit the
// store.
PlannedRows plan_child(const ToolCall& call, const std::string& sub_goal) {
    try {
        // An exception and a plan that fails fit() both fall through to the classifier below, so a
        // planning failure by the model does not by itself fail the parent's step.
        PlannedRows planned =
            planned_child(call, sub_goal, llm_plan_agent_execution(*call.llm, sub_goal, call.schema_json, call.kb.get()));
        if (planned.fit()) return planned;
    } catch (const std::exception&) {
    }
    return planned_child(call, sub_goal, classify_analysis_lane(sub_goal, call.schema_json));
}

// The child's run, events and pending steps, in one commit.
void create_child_run(const ToolCall& call, const std::string& child_id, const std::string& sub_goal,
                      const PlannedRows& planned) {
    // All the writes below share this connection and transaction, so a run doesn't become visible
    // without its steps or its engine. The run row comes first, since the events and steps refer
    // to its id.
    auto conn = call.kb->acquire();
    memory::Transaction tx(*conn);
    memory::create_agent_run(*conn, child_id, sub_goal, crypto::sha256_hex(call.schema_json), planned.plan.lane, false);
    memory::log_agent_event(*conn, child_id, std::nullopt, "parent_run_id", Json{{"parent_run_id", call.run_id}}.dump());
    for (const auto& step : planned.steps) memory::upsert_agent_step(*conn, child_id, step);
    memory::log_agent_event(*conn, child_id, std::nullopt, "run_created", planned.created.dump());
    // The child works on its parent's engine.
    record_run_engine(*conn, child_id, call.engine ? call.engine->install() : std::nullopt);
    tx.commit();
}

// Records the failure without throwing. If the status write fails as well, that is only logged, so
// it can't replace the step error that the caller is about to raise.
void fail_child(const KnowledgeBase& kb, const std::string& child_id, const std::string& message) {
    keep_going("child run status", [&] {
        memory::update_agent_run_status(kb, child_id, "failed", kept_error_text(message));
    });
}

// Creates, plans and drives one child. Throws ToolFailure when a child step fails.
std::string drive_child(const ToolCall& call, const std::string& sub_goal) {
    // call.kb and call.llm are dereferenced without a test on the way through here, so both must
    // be set.
    const KnowledgeBase& kb = *call.kb;
    // A child plans and writes SQL for its parent's engine: once another is installed, no model
    // call is spent on it.
    require_call_engine(call);
    const std::string child_id = child_run_id(call.run_id);
    create_child_run(call, child_id, sub_goal, plan_child(call, sub_goal));
    // Loaded once, after the commit. Each step's call gets a copy of this row, so status changes
    // made during the loop do not show in it.
    auto child = memory::get_agent_run(kb, child_id);
    if (!child) throw ToolFailure("child run " + child_id + " not found after creation");

    // The limit bounds the number of tool executions. The loop leaves early when the store has no
    // runnable step left, and the check after the loop tells the two endings apart.
    for (int n = 0; n < kChildStepLimit; ++n) {
        auto step = memory::get_next_runnable_agent_step(kb, child_id);
        if (!step) break;
        // Input that does not parse becomes an empty object, leaving it to the tool to decide
        // whether it can run without arguments.
        Json input = parse_json_or_discarded(step->input_json);
        if (input.is_discarded()) input = Json::object();
        keep_going("child step start", [&] {
            memory::update_agent_step_execution(kb, child_id, step->step_index, "running", std::nullopt, std::nullopt);
        });
        ToolCall child_call;
        child_call.tool_name = step->tool_name;
        child_call.run_id = child_id;
        child_call.schema_json = call.schema_json;
        child_call.input = std::move(input);
        child_call.run = *child;
        child_call.kb = call.kb;
        child_call.app = call.app;
        child_call.llm = call.llm;
        child_call.engine = call.engine;
        child_call.human_approved = false;  // the parent's approval covers reads, never a child's writes
        // This goes to the base executor and not to execute_agent_tool, so a child's steps bypass
        // the orchestration dispatch at the end of this file.
        auto outcome = execute_agent_tool_base(std::move(child_call));
        std::optional<std::string> error = std::get_if<std::string>(&outcome)
                                               ? std::optional(std::get<std::string>(outcome))
                                               : std::nullopt;
        if (!error) {
            const std::string& payload = std::get<ToolSuccess>(outcome).payload;
            try {
                const auto kept = kept_output_text(payload);
                // Thrown inside the try on purpose: the handler just below turns it into the
                // step's error, so an oversized output takes the same failure path as a refused
                // write.
                if (!kept) throw ToolFailure(output_too_large(payload.size()));
                memory::update_agent_step_execution(kb, child_id, step->step_index, "completed", *kept, std::nullopt);
            } catch (const std::exception& e) {
                error = e.what();  // an output the store refuses fails the step rather than leave it running
            }
        }
        if (error) {
            // The stored text goes through kept_error_text, while the exception carries the full
            // message up to the parent's step.
            const std::string stored = kept_error_text(*error);
            keep_going("child step failure", [&] {
                memory::update_agent_step_execution(kb, child_id, step->step_index, "failed", std::nullopt, stored);
            });
            fail_child(kb, child_id, stored);
            throw ToolFailure("child run " + child_id + " failed at step " + std::to_string(step->step_index) + ": " +
                              *error);
        }
    }
    // Asking again separates a finished plan from an exhausted limit. A child with exactly 12
    // steps ends "completed"; one with a 13th still runnable ends "failed". Neither case throws,
    // so the id is returned and the parent moves on to its next sub-goal.
    if (memory::get_next_runnable_agent_step(kb, child_id)) {
        // Steps left undone are not a finished run.
        fail_child(kb, child_id,
                   "child run stopped after " + std::to_string(kChildStepLimit) + " steps with runnable steps left");
    } else {
        keep_going("child run status", [&] { memory::update_agent_run_status(kb, child_id, "completed"); });
    }
    return child_id;
}

// The child ids named by the run's "subagent_spawned" events, oldest first, duplicates kept.
std::vector<std::string> spawned_child_ids(const KnowledgeBase& kb, const std::string& run_id) {
    std::vector<std::string> ids;
    try {
        for (const auto& event : memory::list_agent_events(kb, run_id)) {
            if (event.event_type != "subagent_spawned") continue;
            // Payloads that don't parse or lack a string id are skipped, so one bad event does not
            // hide the other children.
            Json payload = parse_json_or_discarded(event.payload_json);
            if (payload.is_object() && payload.contains("child_run_id") && payload["child_run_id"].is_string())
                ids.push_back(payload["child_run_id"].get<std::string>());
        }
    } catch (const std::exception& e) {
        log::warn(kSubAgentLogTarget, std::string("listing the run's events failed: ") + e.what());
        // A partly read list is thrown away. An empty result is what makes run_synthesize_tool
        // fall back to the ids in its input.
        ids.clear();
    }
    return ids;
}

// "Sub-goal: {}\nStatus: {}\nResult: {}" for a child that loads; its newest completed output, cut
// to 800 characters.
std::optional<std::string> child_section(const KnowledgeBase& kb, const std::string& child_id) {
    // A child that can't be loaded gives no section, while one without a completed output still
    // gives a section with "{}" as its result. The model therefore sees a failed child's goal and
    // status.
    std::optional<memory::AgentRunRow> child;
    try {
        child = memory::get_agent_run(kb, child_id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!child) return std::nullopt;
    std::string result = "{}";
    try {
        for (const auto& step : memory::list_agent_steps(kb, child_id))
            if (step.status == "completed" && step.output_json) result = *step.output_json;
    } catch (const std::exception&) {
        result = "{}";
    }
    return "Sub-goal: " + child->goal + "\nStatus: " + child->status + "\nResult: " + text::first_chars(result, 800);
}

}  // namespace

std::string child_run_id(const std::string& parent_run_id) {
    return new_millisecond_id(std::string(kChildPrefix) + parent_run_id + "_");
}

// Peels one prefix and one trailing number per round. "arun_child_arun_child_r1_17_42" becomes
// "arun_child_r1_17", then "r1", where the loop ends because the prefix is gone. An id that has
// the prefix but no parent text or no all-digit ending is returned as it stands at that point.
std::string top_run_id(const std::string& run_id) {
    std::string_view id = run_id;
    while (id.starts_with(kChildPrefix)) {
        const size_t cut = id.rfind('_');
        if (cut <= kChildPrefix.size() || cut + 1 == id.size() ||
            id.find_first_not_of("0123456789", cut + 1) != std::string_view::npos)
            break;
        id = id.substr(kChildPrefix.size(), cut - kChildPrefix.size());
    }
    return std::string(id);
}

std::vector<std::string> unended_child_run_ids(memory::Connection& conn, const std::string& run_id) {
    const std::string prefix = std::string(kChildPrefix) + run_id + "_";
    std::vector<std::string> ids;
    // The substr relies on the listed ids starting with the prefix, as asked of the store. The
    // stamp is a view into id, so it must not be used after id has been moved into the result.
    for (auto& id : memory::list_unended_agent_run_ids(conn, prefix)) {
        const std::string_view stamp = std::string_view(id).substr(prefix.size());
        // "arun_child_{run}_x_17" is a child of run "{run}_x"; a child's own id ends in its digits.
        if (!stamp.empty() && stamp.find_first_not_of("0123456789") == std::string_view::npos) ids.push_back(std::move(id));
    }
    return ids;
}

// Children run one after another. A failing step in one throws out of the loop, so later sub-goals
// are not started, while the children already driven keep their rows and events.
ToolSuccess run_spawn_subagents_tool(const ToolCall& call) {
    const std::string goal = input_string(call.input, "goal").value_or(call.run.goal);
    const auto sub_goals = string_elements(call.input, "subagent_goals");
    if (sub_goals.empty()) throw ToolFailure("director.spawn_subagents requires at least one subagent_goal");
    Json ids = Json::array();
    for (const auto& sub_goal : sub_goals) {
        const std::string child_id = drive_child(call, sub_goal);
        // Logged only after drive_child returns, so a child whose step failed gets no event here.
        // If the log write fails, the id still reaches the payload below.
        keep_going("subagent_spawned event", [&] {
            memory::log_agent_event(*call.kb, call.run_id, std::nullopt, "subagent_spawned",
                                    Json{{"child_run_id", child_id}, {"sub_goal", sub_goal}}.dump());
        });
        ids.push_back(child_id);
    }
    Json payload = {{"child_run_ids", ids}};
    Json summary = Json::object();
    summary["spawned"] = ids.size();
    summary["child_run_ids"] = ids;
    summary["parent_goal"] = goal;
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.8,
                                        "Director spawned and drove subagent runs to completion")};
}

ToolSuccess run_synthesize_tool(const ToolCall& call) {
    const std::string goal = input_string(call.input, "goal").value_or(call.run.goal);
    // Recorded events win over the ids in the input, which are read only when the events give
    // none.
    auto ids = spawned_child_ids(*call.kb, call.run_id);
    if (ids.empty()) ids = string_elements(call.input, "child_run_ids");
    if (ids.empty()) throw ToolFailure("director.synthesize: no child run IDs found");
    std::string sections;
    // Children that do not load are left out of the prompt, and only when none loads does the step
    // fail. The blank line goes between sections and not before the first.
    for (const auto& id : ids)
        if (auto section = child_section(*call.kb, id)) sections += (sections.empty() ? "" : "\n\n") + *section;
    if (sections.empty()) throw ToolFailure("No child results to synthesize");

    LlmChatRequest chat;
    chat.operation = "director_synthesize";
    chat.system_prompt = kSynthesizerPrompt;
    chat.messages.push_back({"user", "Original goal: " + goal + "\n\nSub-agent results:\n" + sections +
                                         "\n\nProvide a unified synthesis."});
    chat.max_tokens = 2048;
    LlmOutcome reply = run_llm_chat(*call.llm, call.llm->config().get(), call.kb.get(), chat);
    if (!reply.ok()) throw ToolFailure(reply.error);

    Json payload = Json::object();
    payload["synthesis"] = *reply.answer;
    payload["child_run_ids"] = ids;
    // Counts ids, not sections: a repeated id or a child that did not load is included.
    payload["child_count"] = ids.size();
    Json summary = Json::object();
    summary["child_count"] = ids.size();
    summary["synthesis_chars"] = reply.answer->size();
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.75,
                                        "Director synthesized results from subagent runs via Critic LLM")};
}

std::variant<std::string, ToolSuccess> execute_agent_tool(ToolCall call) {
    if (call.tool_name != "director.spawn_subagents" && call.tool_name != "director.synthesize")
        return execute_agent_tool_base(std::move(call));
    // Exceptions from the two tools become the string alternative of the variant, the same form of
    // failure drive_child reads from the base executor. The workspace lookup sits inside the try
    // so that its failure is reported this way too.
    try {
        call.workspace_id = call.kb->get_active_workspace_id();
        if (call.tool_name == "director.synthesize") return run_synthesize_tool(call);
        return run_spawn_subagents_tool(call);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace varnoth
