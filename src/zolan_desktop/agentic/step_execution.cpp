#include "agentic/step_execution.hpp"
#include "common/json_optional.hpp"

#include "agentic/engine_binding.hpp"
#include "agentic/kept_texts.hpp"
#include "agentic/plan_steps.hpp"
#include "tool_dispatch/schema_copies.hpp"
#include "memory/request_fields.hpp"
#include "agentic/run_lifecycle.hpp"
#include "agentic/run_locks.hpp"
#include "agentic/run_view.hpp"
#include "app/app_state.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/workspace_docs_store.hpp"
#include "sessions/bound_engine.hpp"
#include "agentic/sub_agents.hpp"
#include "tool_dispatch/tool_registry.hpp"

#include <nlohmann/json.hpp>

#include <exception>

namespace varnoth {

namespace {

constexpr const char* kStepLogTarget = "zolan_desktop_lib::agentic";

const char* const kOrchestratorPrompt =
    "You are the Orchestrator agent for Varnoth. After each tool completes you decide whether the remaining plan "
    "needs adjustment based on the observation.\n"
    "Output a single JSON object ONLY (no markdown):\n"
    "{\"replan\":false,\"reasoning\":\"...\",\"inject_steps\":[]}\n"
    "Populate inject_steps ONLY when replan=true, and keep it to 1-2 tools.\n"
    "Tool names must come from the Varnoth registry: generate_sql, validate_sql_plan, execute_query, sql.rewrite, "
    "profile.column, context.assemble, entity.resolve, metric.compute, decompose_analysis.\n"
    "ONLY set replan=true for clear failure signals: zero rows returned, SQL parse error, unknown column/table, or "
    "an explicit error in the output. Do not replan just because output is short.";

bool replans_after(const std::string& tool) {
    return tool == "execute_query" || tool == "sample.representative" || tool == "execute_decomposed_analysis";
}

// The steps still to run once `done` has completed, from the plan read at the start of the call
// (the run's lock keeps it as read).
std::string remaining_steps_text(const std::vector<memory::AgentStepRow>& steps, int64_t done) {
    std::string out;
    for (const auto& s : steps)
        if (s.step_index != done && (s.status == "pending" || s.status == "approved"))
            out += (out.empty() ? "" : ", ") + s.tool_name;
    return out.empty() ? "(none \u2014 this was the last planned step)" : out;
}

// The call's error after the step was marked failed.
class StepFailed : public Error {
public:
    using Error::Error;
};

// The run's writes of one call. A failure after the step started marks step and run "failed"
// with the message the call then returns, so no step is left "running".
class StepRun {
public:
    StepRun(const KnowledgeBase& kb, const memory::AgentRunRow& run, const memory::AgentStepRow& step)
        : kb_(kb), run_(run), step_(step), attempt_(step.retry_count < 0 ? 0 : step.retry_count) {}

    [[noreturn]] void fail(const std::string& message) {
        try {
            memory::update_agent_step_execution(kb_, run_.run_id, step_.step_index, "failed", std::nullopt,
                                                kept_error_text(message));
            memory::update_agent_run_status(kb_, run_.run_id, "failed", kept_error_text(message));
        } catch (const std::exception& e) {
            log::warn(kStepLogTarget, std::string("could not mark a failed step: ") + e.what());
        }
        throw StepFailed(message);
    }

    void artifact(memory::Connection& conn, const std::string& phase, const Json& payload) {
        artifact_text(conn, phase, kept_json_text(payload).value_or(payload.dump()));
    }
    void artifact_text(memory::Connection& conn, const std::string& phase, const std::string& text) {
        memory::log_agent_step_artifact(conn, run_.run_id, step_.step_index, attempt_, phase, text);
    }

    void event(memory::Connection& conn, const std::string& type, const Json& payload) {
        memory::log_agent_event(conn, run_.run_id, step_.step_index, type, payload.dump());
    }

private:
    const KnowledgeBase& kb_;
    const memory::AgentRunRow& run_;
    const memory::AgentStepRow& step_;
    int64_t attempt_;
};

// The active workspace and its model settings as the event payload; each is left out when it
// cannot be read (settings are context for the log only).
struct WorkspaceContext {
    std::string workspace_id;
    std::optional<Json> settings;
};

Json settings_payload(const memory::WorkspaceLlmSettingsRow& settings) {
    return Json{{"adapterId", settings.adapter_id}, {"accuracyMode", settings.accuracy_mode}, {"offline", settings.offline}};
}

// The context read on the start's connection, inside its transaction. Nothing when the workspace
// pointer or the settings row is missing: the store's repairs write, and run outside it.
std::optional<WorkspaceContext> stored_workspace_context(memory::Connection& conn) {
    try {
        auto id = memory::read_active_workspace_id(conn);
        if (!id) return std::nullopt;
        auto settings = memory::read_workspace_llm_settings(conn, *id);
        if (!settings) return std::nullopt;
        return WorkspaceContext{*id, settings_payload(*settings)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

WorkspaceContext workspace_context(const KnowledgeBase& kb) {
    WorkspaceContext out;
    try {
        out.workspace_id = kb.get_active_workspace_id();
        out.settings = settings_payload(memory::get_workspace_llm_settings(kb, out.workspace_id));
    } catch (const std::exception&) {
    }
    return out;
}

// The input artifact repeats the step's input, which alone may take the store's whole limit: past
// it, the artifact leaves the input out and says so (the step row keeps it).
std::string input_artifact(const std::string& tool, const Json& input) {
    Json payload = {{"tool", tool},
                    {"input", input},
                    {"status", "running"},
                    {"rationale", "Agent step started with persisted planner input"},
                    {"confidence", 0.5}};
    if (auto text = kept_json_text(payload)) return std::move(*text);
    payload["input"] = nullptr;
    payload["truncated_for_size"] = true;
    return payload.dump();
}

void write_span(memory::Connection& conn, const memory::AgentStepRow& step, int64_t started, int64_t finished,
                const std::optional<std::string>& error) {
    Json payload = Json::object();
    payload["tool"] = step.tool_name;
    payload["ok"] = !error.has_value();
    payload["error"] = or_null(error);
    payload["step_index"] = step.step_index;
    try {
        memory::insert_agent_trace_span(conn, step.run_id, step.step_index, step.tool_name, started, finished,
                                        finished >= started ? finished - started : 0, payload.dump());
    } catch (const std::exception&) {
        // A span that cannot be stored is dropped; the step goes on.
    }
}

// Whole rows after the completed step move down by the number of injected steps, with their
// artifacts and trace spans, and the injected steps take the free indexes, inside the outcome's
// transaction: approvals and outputs stay with their step, and a savepoint undoes a plan that
// cannot be applied whole.
void apply_replan(memory::Connection& conn, const memory::AgentRunRow& run, const std::string& schema_json,
                  int64_t completed_index, const ReplanDecision& decision) {
    const auto k = static_cast<int64_t>(decision.inject_tools.size());
    conn.execute("SAVEPOINT replan");
    try {
        const long long max_index =
            conn.query_int("SELECT MAX(step_index) FROM agent_steps WHERE run_id = ?1", {run.run_id})
                .value_or(completed_index);
        memory::shift_agent_steps_after(conn, run.run_id, completed_index, k);
        for (int64_t j = 0; j < k; ++j) {
            const std::string& tool = decision.inject_tools[static_cast<size_t>(j)];
            memory::AgentStepPlan step;
            step.step_index = completed_index + 1 + j;
            step.title = tool_step_title(tool);
            step.tool_name = tool;
            step.input_json = text_leaving_schema_out_to_fit(default_step_input(tool, Json::object(), run.goal, schema_json, nullptr));
            step.approval_required = run.require_human_approval == 1 && tool_needs_approval(tool);
            memory::upsert_agent_step(conn, run.run_id, step);
        }
        Json payload = Json::object();
        payload["reasoning"] = decision.reasoning;
        payload["injected"] = decision.inject_tools;
        payload["after_step"] = completed_index;
        payload["new_max_index"] = std::max<long long>(max_index, completed_index) + k;
        memory::log_agent_event(conn, run.run_id, completed_index, "replan_triggered", payload.dump());
        conn.execute("RELEASE replan");
    } catch (const std::exception& e) {
        conn.exec("ROLLBACK TO replan; RELEASE replan");
        log::warn(kStepLogTarget, std::string("replan: failed to apply the new plan \u2014 plan left unchanged: ") + e.what());
    }
}

}  // namespace

AgentExecuteNextRequest AgentExecuteNextRequest::from_json(const Json& value) {
    return {request_text(value, "run_id"), request_text(value, "schema_json")};
}

ReplanDecision check_replan_after_step(LlmState& llm, const KnowledgeBase& kb, const std::string& goal,
                                       const std::string& tool, const std::string& output,
                                       const std::string& remaining) {
    ReplanDecision decision;
    LlmChatRequest chat;
    chat.operation = "agent_replan_check";
    chat.system_prompt = kOrchestratorPrompt;
    chat.messages.push_back({"user", "Goal: " + goal + "\nCompleted tool: " + tool + "\nOutput (truncated): " +
                                         std::string(text::utf8_prefix(output, 600)) + "\nRemaining steps: " + remaining +
                                         "\n\nShould we replan?"});
    chat.max_tokens = 512;
    chat.json_mode = true;
    LlmOutcome reply = run_llm_chat(llm, llm.config().get(), &kb, chat);
    if (!reply.ok()) return decision;
    try {
        Json j = parse_llm_json_object(*reply.answer);
        if (!j.at("replan").is_boolean() || !j.at("reasoning").is_string()) return decision;
        decision.replan = j["replan"].get<bool>();
        decision.reasoning = j["reasoning"].get<std::string>();
        if (auto inject = j.find("inject_steps"); inject != j.end() && inject->is_array())
            for (const auto& entry : *inject)
                if (entry.is_object() && entry.contains("tool") && entry["tool"].is_string() &&
                    find_agent_tool(entry["tool"].get<std::string>()))
                    decision.inject_tools.push_back(entry["tool"].get<std::string>());
    } catch (const std::exception&) {
        return ReplanDecision{};
    }
    if (decision.inject_tools.empty()) decision.replan = false;
    return decision;
}

std::string execute_agent_next_step(AppState& app, LlmState& llm, const AgentExecuteNextRequest& request) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    AgentRunLock lock = lock_agent_run(*kb, request.run_id);
    // One pooled connection reads the workspace, the run and its next step and writes the start;
    // it goes back to the pool before the tool runs, since tools take connections of their own.
    // The reads are made inside the start's transaction: one lock for all, and the plan cannot
    // change in between.
    std::optional<memory::PooledConnection> start_conn(kb->acquire());
    memory::Connection& start = **start_conn;
    std::optional<memory::Transaction> start_tx(std::in_place, start);
    std::optional<WorkspaceContext> stored = stored_workspace_context(start);
    if (!stored) {
        start_tx.reset();  // nothing written yet; the repairs take a connection of their own
        stored = workspace_context(*kb);
        start_tx.emplace(start);
    }
    const WorkspaceContext workspace = std::move(*stored);
    auto run = memory::get_agent_run(start, request.run_id);
    if (!run) throw Error("Agent run not found: " + request.run_id);
    // A step left "running" was cut off by a call that ended: this call records it as a failed
    // step, as for a failed tool, and runs nothing.
    if (fail_interrupted_steps(start, run->run_id)) return committed_view(start, *start_tx, run->run_id);

    // The steps reach the data only on the engine the run began on.
    auto engine = std::make_shared<const BoundEngine>(app, run_engine_install(start, run->run_id), "this run");
    const auto plan = memory::list_agent_steps(start, request.run_id);
    auto step = next_step(plan);
    if (!step) {
        finish_run(start, run->run_id);
        return committed_view(start, *start_tx, run->run_id);
    }
    // A step that waits for a person blocks every step after it.
    if (step->status == "waiting_approval" || (step->approval_required == 1 && step->approved == 0)) {
        const bool newly = step->status != "waiting_approval";
        memory::update_agent_step_execution(start, run->run_id, step->step_index, "waiting_approval", std::nullopt,
                                            std::nullopt);
        memory::update_agent_run_status(start, run->run_id, "waiting_approval");
        if (newly) memory::log_agent_event(start, run->run_id, step->step_index, "step_waiting_approval", "{}");
        return committed_view(start, *start_tx, run->run_id);
    }

    // The start, the settings event and the input artifact are one commit; so is each outcome.
    const auto& settings = workspace.settings;
    Json input = parse_json_or_discarded(step->input_json);
    StepRun writes(*kb, *run, *step);
    memory::update_agent_run_status(start, run->run_id, "running");
    if (!memory::claim_agent_step(start, run->run_id, step->step_index, step->status, "running"))
        return committed_view(start, *start_tx, run->run_id);
    if (settings) {
        try {
            writes.event(start, "workspace_llm_settings", *settings);
        } catch (const std::exception&) {
        }
    }
    if (!input.is_discarded())
        writes.artifact_text(start, "input", input_artifact(step->tool_name, input));
    start_tx->commit();
    start_tx.reset();
    start_conn.reset();
    if (input.is_discarded()) writes.fail("Invalid step input JSON: " + describe_json_syntax_error(step->input_json));

    std::exception_ptr check_error, view_error;
    std::string view;
    try {
        ToolCall call;
        call.tool_name = step->tool_name;
        call.run_id = run->run_id;
        call.schema_json = request.schema_json;
        // A stored input may have left its schema out to fit: the call's stands in for it.
        if (input.is_object() && !input.contains("schema_json") && !request.schema_json.empty() &&
            tool_takes_schema(step->tool_name))
            input["schema_json"] = request.schema_json;
        call.input = std::move(input);
        call.run = *run;
        call.kb = kb;
        call.app = &app;
        call.llm = &llm;
        call.human_approved = step->approval_required == 1 && step->approved == 1;
        call.workspace_id = workspace.workspace_id;  // the executor reads it when empty
        call.steps = &plan;
        call.engine = engine;
        const int64_t started = time::now_unix_ms();
        auto outcome = execute_agent_tool(std::move(call));
        const int64_t finished = time::now_unix_ms();
        // An engine installed while the tool worked: what it read or checked belongs to the
        // engine the run began on, which is no longer the one the run's answers are shown for.
        if (engine->reached() && !engine->still_active() && std::holds_alternative<ToolSuccess>(outcome))
            outcome = engine->changed_reason();

        if (auto* raw_error = std::get_if<std::string>(&outcome)) {
            // A tool's error may carry a peer's or a model's text of any length.
            const std::string error = kept_error_text(*raw_error);
            Json failure = {{"tool", step->tool_name},
                            {"summary", {{"error", error}}},
                            {"rationale", "Step execution failed and requires retry or intervention"}};
            attach_calibrated_scores(step->tool_name, false, failure);
            auto conn = kb->acquire();
            memory::Transaction tx(*conn);
            write_span(*conn, *step, started, finished, error);
            memory::update_agent_step_execution(*conn, run->run_id, step->step_index, "failed", std::nullopt, error);
            memory::update_agent_run_status(*conn, run->run_id, "failed", error);
            writes.artifact(*conn, "error", failure);
            writes.event(*conn, "step_failed", Json{{"tool", step->tool_name}, {"error", error}});
            return committed_view(*conn, tx, run->run_id);
        }
        auto& success = std::get<ToolSuccess>(outcome);
        std::optional<std::string> refused;
        Json output = Json::parse(success.payload, nullptr, false);
        if (output.is_discarded()) {
            refused = "Step output is not valid JSON: " + describe_json_syntax_error(success.payload);
        } else {
            try {
                validate_or_bounded_repair(step->tool_name, output, 2);
            } catch (const std::exception& e) {
                refused = std::string("Structured output validation failed: ") + e.what();
            }
        }
        std::optional<std::string> kept_output, kept_record;
        if (!refused) {
            attach_calibrated_scores(step->tool_name, true, success.record);
            kept_output = kept_output_text(success.payload);
            kept_record = kept_json_text(success.record);
            if (!kept_output) refused = output_too_large(success.payload.size());
            else if (!kept_record) refused = output_too_large(success.record.dump().size());
        }
        if (refused) {
            write_span(*kb->acquire(), *step, started, finished, std::nullopt);  // the tool itself succeeded
            writes.fail(*refused);
        }
        // After a query the re-plan check runs before the outcome is written, so the outcome, any
        // injected steps and the run's next status are one commit. No connection is held meanwhile.
        std::optional<ReplanDecision> decision;
        if (replans_after(step->tool_name)) {
            try {
                decision = check_replan_after_step(llm, *kb, run->goal, step->tool_name, success.payload,
                                                   remaining_steps_text(plan, step->step_index));
            } catch (...) {
                check_error = std::current_exception();  // the outcome is still stored
            }
        }
        auto conn = kb->acquire();
        memory::Transaction tx(*conn);
        write_span(*conn, *step, started, finished, std::nullopt);
        memory::update_agent_step_execution(*conn, run->run_id, step->step_index, "completed", *kept_output,
                                            std::nullopt);
        writes.artifact_text(*conn, "output", *kept_record);
        writes.event(*conn, "step_completed", Json{{"tool", step->tool_name}});
        if (decision && decision->replan) apply_replan(*conn, *run, request.schema_json, step->step_index, *decision);
        if (!check_error) {
            finish_or_continue(*conn, run->run_id);
            // Read before the commit, on the snapshot just written; a failed read fails the call
            // but not the stored step.
            try {
                view = load_run_view_text(*conn, run->run_id);
            } catch (...) {
                view_error = std::current_exception();
            }
        }
        tx.commit();
    } catch (const StepFailed&) {
        throw;
    } catch (const std::exception& e) {
        writes.fail(e.what());
    }
    if (check_error) std::rethrow_exception(check_error);
    if (view_error) std::rethrow_exception(view_error);
    return view;
}

}  // namespace varnoth
