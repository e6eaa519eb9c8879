#include "agentic/run_creation.hpp"

#include "tool_dispatch/context_bundle.hpp"
#include "agentic/director.hpp"
#include "agentic/engine_binding.hpp"
#include "agentic/mode_directive.hpp"
#include "agentic/plan_steps.hpp"
#include "memory/request_fields.hpp"
#include "agentic/run_view.hpp"
#include "app/app_state.hpp"
#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "sessions/analytical_session.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>

namespace varnoth {

AgentRunCreateRequest AgentRunCreateRequest::from_json(const Json& value) {
    AgentRunCreateRequest r;
    r.goal = request_text(value, "goal");
    r.schema_json = request_text(value, "schema_json");
    r.require_human_approval = request_optional_bool(value, "require_human_approval").value_or(false);
    if (auto epoch = request_optional_integer(value, "client_session_epoch")) {
        if (*epoch < 0) throw InvalidInput("client_session_epoch must not be negative");
        r.client_session_epoch = static_cast<uint64_t>(*epoch);
    }
    return r;
}

std::string new_millisecond_id(const std::string& prefix) {
    static std::atomic<int64_t> last{0};
    int64_t now = std::max<int64_t>(time::now_unix_ms(), 0);
    int64_t seen = last.load();
    int64_t next;
    do {
        next = std::max(now, seen + 1);
    } while (!last.compare_exchange_weak(seen, next));
    return prefix + std::to_string(next);
}

namespace {

PlannedRows planned_run(const AgentRunCreateRequest& request, AnalysisExecutionPlan plan) {
    PlannedRows out;
    out.steps = steps_from_llm_plan(request.goal, request.schema_json, plan, request.require_human_approval);
    Json tools = Json::array();
    for (const auto& t : plan.planned_tools) tools.push_back(t.tool);
    Json& created = out.created = Json::object();
    created["lane"] = plan.lane;
    created["should_decompose"] = plan.should_decompose;
    created["recommended_horizon"] = plan.recommended_horizon;
    created["reasons"] = plan.reasons;
    created["director_reasoning"] = plan.director_reasoning;
    created["planned_tools"] = std::move(tools);
    created["spawn_subagents"] = !plan.subagent_goals.empty();
    out.plan = std::move(plan);
    return out;
}

// The classifier's plan. The mode directive is an instruction, not part of the question: its own
// words ("avoid decomposition") must not pick the plan, and the mode it names does.
AnalysisExecutionPlan classifier_plan(const AgentRunCreateRequest& request) {
    const DirectedGoal directed = split_planner_directive(request.goal);
    AnalysisExecutionPlan plan = classify_analysis_lane(directed.question, request.schema_json);
    if (directed.mode) plan = apply_analysis_mode_to_plan(std::move(plan), *directed.mode);
    return plan;
}

}  // namespace

std::string create_agent_run(AppState& app, LlmState& llm, const AgentRunCreateRequest& request) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    // The engine the run begins on, before anything is planned for it: the one its schema was read
    // from when the caller says which.
    const std::optional<std::string> install =
        install_name_of(app, engine_for_client_epoch(app, request.client_session_epoch));
    const std::string run_id = new_millisecond_id("arun_");
    const std::string signature = crypto::sha256_hex(request.schema_json);

    std::optional<PlannedRows> planned;
    try {
        planned = planned_run(request, llm_plan_agent_execution(llm, request.goal, request.schema_json, kb.get()));
    } catch (const std::exception&) {
        // A Director that fails is no error of the run's: the classifier's plan follows.
    }
    if (!planned || !planned->fit())
        planned = planned_run(request, classifier_plan(request));
    // The bundle is read after the Director call, on the connection the creation commits on: the
    // pool hands back the one that call just wrote on, so its page cache is still good. Read
    // meanwhile on a second connection, each run's writes on one dropped the other's cache. The
    // corpus is seeded first, in commits of its own; the bundle's reads then join the creation's
    // transaction, one lock round for all of them instead of one each. Its failure still fails the
    // command.
    auto conn = kb->acquire();
    seed_context_corpus(*conn, request.schema_json);
    memory::Transaction tx(*conn);
    ContextBundle bundle = read_context_bundle(*conn, request.schema_json, request.goal, std::nullopt, 8);
    const std::string hash = bundle.content_hash();
    // The run, its hash, its steps and its events are one commit, so a run never shows without
    // its steps or its engine.
    memory::create_agent_run(*conn, run_id, request.goal, signature, planned->plan.lane, request.require_human_approval);
    memory::set_agent_run_context_bundle_hash(*conn, run_id, hash);
    memory::log_agent_event(*conn, run_id, std::nullopt, "context_assembled",
                            context_bundle_event_payload(bundle, hash));
    for (const auto& step : planned->steps) memory::upsert_agent_step(*conn, run_id, step);
    memory::log_agent_event(*conn, run_id, std::nullopt, "run_created", planned->created.dump());
    record_run_engine(*conn, run_id, install);
    return committed_view(*conn, tx, run_id);
}

}  // namespace varnoth
