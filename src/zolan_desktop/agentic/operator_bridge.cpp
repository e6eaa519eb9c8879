/*
 * Carries a decision on an operator proposal through to its agent run. A pending or rejected
 * status is simply written; an approval first passes the role check, and a kind that has a goal
 * text then goes through one transaction that either finds the linked run or creates it with its
 * steps and events. The first step is executed after that transaction has committed, and only for
 * a run made by this call. Each path reports back in the same JSON shape.
 */
#include "agentic/operator_bridge.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"

#include "agentic/analysis_plan.hpp"
#include "agentic/engine_binding.hpp"
#include "agentic/plan_steps.hpp"
#include "tool_dispatch/schema_copies.hpp"
#include "agentic/run_creation.hpp"
#include "agentic/step_execution.hpp"
#include "app/app_state.hpp"
#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/operator_bridge_store.hpp"
#include "memory/operator_plane_store.hpp"
#include "proposals/local_role.hpp"
#include "proposals/operator_plane.hpp"
#include "sessions/analytical_session.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Every key is present in each answer, with null for a value that does not apply, so a reader can
// tell "no run" from a linked one by runId or auditLinked.
Json answer(std::int64_t id, const std::string& status, const std::optional<std::string>& run_id,
            const std::optional<std::string>& run_status, bool linked, const std::optional<std::string>& message) {
    Json j = Json::object();
    j["proposalId"] = id;
    j["approvalStatus"] = status;
    j["runId"] = or_null(run_id);
    j["runStatus"] = or_null(run_status);
    j["auditLinked"] = linked;
    j["auditMessage"] = or_null(message);
    return j;
}

// Steps are numbered from 1 and run in one of two fixed shapes: plan and execute for a decomposed
// goal, or generate, validate and execute otherwise. In the second shape only the first step is
// given the goal and lane; validation starts with the schema alone and execution with an empty
// object.
std::vector<memory::AgentStepPlan> mapped_steps_for(const std::string& goal, const std::string& schema_json,
                                                    const std::string& lane, bool should_decompose) {
    const Json full = {{"goal", goal}, {"schema_json", schema_json}, {"lane", lane}};
    auto make = [](std::int64_t i, const char* title, const char* tool, const Json& input) {
        memory::AgentStepPlan s;
        s.step_index = i;
        s.title = title;
        s.tool_name = tool;
        s.input_json = text_leaving_schema_out_to_fit(input);
        return s;
    };
    if (should_decompose)
        return {make(1, "Generate decomposition plan", "decompose_analysis", full),
                make(2, "Execute decomposition plan", "execute_decomposed_analysis", full)};
    return {make(1, "Generate SQL", "generate_sql", full),
            make(2, "Validate SQL", "validate_sql_plan", Json{{"schema_json", schema_json}}),
            make(3, "Execute query", "execute_query", Json::object())};
}

// The run an approval leads to: the one linked already, or one made now.
struct BridgedRun {
    std::string run_id;
    std::string schema_json;  // the operator schema JSON, for a run made now
    bool made = false;
};

// The approved status and, for a proposal not linked yet, the run, its steps, the bridge event and
// the link, in one transaction. The link is read inside it: a transaction writes alone, in every
// process on the knowledge base, so of approvals made at once one makes the run and the others
// find its link. A failure leaves the proposal as it was, to be approved again.
BridgedRun bridge_proposal(const KnowledgeBase& kb, const memory::OperatorPlaneProposalRow& proposal,
                           const std::optional<std::string>& install) {
    auto conn = kb.acquire();
    memory::Transaction tx(*conn);
    memory::set_operator_plane_proposal_status(*conn, proposal.id, "approved");
    // On this path the approval is still committed, but the schema JSON stays empty because
    // nothing will be executed with it. The caller has to look at made before using it.
    if (auto linked = memory::get_operator_proposal_run_link(*conn, proposal.id)) {
        tx.commit();
        return {*linked, {}, false};
    }
    auto session = memory::get_operator_plane_session(*conn, proposal.session_id);
    if (!session) throw Error("Operator session not found: " + proposal.session_id);
    auto goal = proposal_goal_for_kind(proposal);
    if (!goal) throw Error("No agent-run mapping for proposal kind: " + proposal.kind);
    const std::string schema_json = proposals::build_operator_schema_json(*session, proposal);
    const std::string run_id = operator_run_id(proposal.id);
    // The lane comes from the goal sentence, not from the proposal's kind. For a profile proposal
    // that sentence includes the dataset name, so the name is part of what the classifier reads.
    const AnalysisExecutionPlan plan = classify_analysis_lane(*goal, schema_json);
    // A session whose signature is blank or only whitespace gets the hash of the schema JSON
    // instead, so the run is not created with a blank signature.
    const std::string signature = text::trim(session->schema_signature).empty() ? crypto::sha256_hex(schema_json)
                                                                                 : session->schema_signature;
    memory::create_agent_run(*conn, run_id, *goal, signature, plan.lane, false);
    Json payload = Json::object();
    payload["proposal_id"] = proposal.id;
    payload["proposal_kind"] = proposal.kind;
    payload["operator_session_id"] = session->session_id;
    payload["lane"] = plan.lane;
    payload["should_decompose"] = plan.should_decompose;
    payload["recommended_horizon"] = plan.recommended_horizon;
    payload["reasons"] = plan.reasons;
    for (const auto& step : mapped_steps_for(*goal, schema_json, plan.lane, plan.should_decompose))
        memory::upsert_agent_step(*conn, run_id, step);
    memory::log_agent_event(*conn, run_id, std::nullopt, "operator_proposal_bridged", payload.dump());
    record_run_engine(*conn, run_id, install);
    // The link is what later approvals look for, so it must be committed together with the run. A
    // run saved without it would be made a second time by the next approval.
    memory::put_operator_proposal_run_link(*conn, proposal.id, run_id);
    tx.commit();
    return {run_id, schema_json, true};
}

}  // namespace

// Only the "profile" goal uses the name: a payload of {"name": "orders"} gives "Profile dataset
// metadata for orders, ...". A payload that does not parse is logged and falls back to "dataset";
// one that parses without a string name falls back silently. The other mapped kinds have fixed
// sentences, so a bad payload does not change their goal.
std::optional<std::string> proposal_goal_for_kind(const memory::OperatorPlaneProposalRow& proposal) {
    std::string name = "dataset";
    Json payload = parse_json_or_discarded(proposal.payload_json);
    if (payload.is_discarded())
        log::warn("zolan_desktop_lib::proposals",
                  "proposal_goal_for_kind: payload_json failed to parse \u2014 operator goal will use generic fallback "
                  "(proposal_id=" + std::to_string(proposal.id) + ")");
    else if (payload.is_object() && payload.contains("name") && payload["name"].is_string())
        name = payload["name"].get<std::string>();
    if (proposal.kind == "profile")
        return "Profile dataset metadata for " + name + ", generate SQL checks, and propose quality diagnostics";
    if (proposal.kind == "dq_stub")
        return std::string("Expand approved data quality rule pack into executable validation plan and SQL checks");
    if (proposal.kind == "dag_stub")
        return std::string("Validate and flesh out executable pipeline DAG topology from the approved proposal");
    if (proposal.kind == "finops_stub")
        return std::string("Expand approved FinOps memo into dry-run cost diagnostics and optimization plan");
    if (proposal.kind == "semantic_stub")
        return std::string("Expand approved semantic bindings into a coherent semantic model implementation plan");
    return std::nullopt;
}

// For proposal 42 the prefix is "oprun_42_", which keeps the proposal readable in the run's id.
std::string operator_run_id(std::int64_t proposal_id) {
    return new_millisecond_id("oprun_" + std::to_string(proposal_id) + "_");
}

Json set_operator_plane_proposal_status_with_bridge(AppState& app, LlmState& llm, std::int64_t proposal_id,
                                                    const std::string& approval_status) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    if (approval_status != "pending" && approval_status != "approved" && approval_status != "rejected")
        throw InvalidInput("invalid approval_status");
    // Neither status loads the proposal or touches a link, so rejecting or resetting one that
    // already has a run leaves that run and its link as they are.
    if (approval_status != "approved") {
        memory::set_operator_plane_proposal_status(*kb, proposal_id, approval_status);
        return answer(proposal_id, approval_status, {}, {}, false, {});
    }

    // Approving starts a run: the same local role as an approval on the unified queue, checked
    // before the status is written. Rejecting or resetting needs no role.
    auto proposal = memory::get_operator_plane_proposal(*kb, proposal_id);
    if (!proposal) throw Error("Proposal not found: " + std::to_string(proposal_id));
    proposals::require_approval_right(*kb, kb->get_active_workspace_id(), proposal->kind);
    // A kind without a goal can still be approved. It returns here because the bridge treats a
    // missing goal as an error, which would refuse the approval.
    if (!proposal_goal_for_kind(*proposal)) {
        memory::set_operator_plane_proposal_status(*kb, proposal_id, approval_status);
        return answer(proposal_id, approval_status, {}, {}, false,
                      "No mapped run for proposal kind '" + proposal->kind + "'");
    }
    const BridgedRun bridged = bridge_proposal(*kb, *proposal, active_install_name(app));
    if (!bridged.made) {
        auto run = memory::get_agent_run(*kb, bridged.run_id);
        // The status is that of the run as it stands now, and null when the linked run's row is
        // not found.
        return answer(proposal_id, approval_status, bridged.run_id, run ? std::optional(run->status) : std::nullopt,
                      true, "Existing audit linkage reused");
    }
    // By now the approval, run and link are committed. If this call throws, they remain, and
    // approving again reports the existing run without executing its first step.
    Json view = Json::parse(execute_agent_next_step(app, llm, {bridged.run_id, bridged.schema_json}));
    return answer(proposal_id, approval_status, bridged.run_id, view["status"].get<std::string>(), true,
                  "Mapped agent run created and kicked off");
}

}  // namespace varnoth
