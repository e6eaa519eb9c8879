// Proposals and approvals: the unified queue and its decisions, the operator plane, agent
// policies and the policy language, and the outcome spec validators.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "drafting/outcome_validators.hpp"
#include "memory/agent_policy_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/operator_plane_store.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/decisions.hpp"
#include "proposals/operator_plane.hpp"
#include "proposals/policies.hpp"
#include "proposals/unified_queue.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Registers four groups: the unified queue, the operator plane, the agent policies and the spec
// validators. A handler turns its arguments into a typed input, passes it to the proposals layer
// or directly to a memory store, and returns JSON. Most queue and operator plane commands need
// only the knowledge base, while a decision, a policy definition and an impact simulation get the
// whole app. Policy compile and check and both validators ignore the context, so they work with no
// knowledge base open.
void register_queue_commands(CommandRegistry& registry) {
    // In each function: at namespace scope the directive would reach the files batched after this one.
    using namespace proposals;
    registry.add("enqueue_unified_proposal", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<EnqueueInput>("input");
        return enqueue_proposal(*knowledge_base(ctx), input);
    });
    registry.add("list_unified_proposals", [](const CommandContext& ctx, const Args& args) -> Json {
        // No filter at all is allowed and is passed on as an empty optional, which stays distinct
        // from a filter object with no members set.
        auto filter = args.optional<ListFilterInput>("filter");
        return records(list_proposals(*knowledge_base(ctx), filter));
    });
    registry.add("list_unified_proposal_revisions", [](const CommandContext& ctx, const Args& args) -> Json {
        auto proposal_id = args.required<std::int64_t>("proposalId");
        return records(memory::list_unified_proposal_revisions(*knowledge_base(ctx), proposal_id));
    });
    registry.add("revise_unified_proposal", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<ReviseInput>("input");
        return revise_proposal(*knowledge_base(ctx), input);
    });
    registry.add("decide_unified_proposal", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<DecisionInput>("input");
        // Takes the app where the other queue commands take the knowledge base, so a decision can
        // reach beyond the queue's own records.
        return decide_unified_proposal(*ctx.app, input);
    });
}

// A session is created from an intent, its proposals are refreshed and listed by the text
// sessionId, and each one gets its status by the numeric proposalId.
void register_operator_plane_commands(CommandRegistry& registry) {
    using namespace proposals;
    registry.add("create_operator_plane_session", [](const CommandContext& ctx, const Args& args) -> Json {
        // Filled by position, so the order must follow SessionRequest. Only the intent is
        // required, and an absent requireApproval is left open here, not set to false.
        SessionRequest request{args.required<std::string>("intentText"), args.optional<std::string>("constraintsJson"),
                               args.optional<std::string>("schemaSignature"), args.optional<bool>("requireApproval")};
        return session_json(create_operator_plane_session(*knowledge_base(ctx), request));
    });
    registry.add("refresh_operator_plane_proposals", [](const CommandContext& ctx, const Args& args) -> Json {
        auto session_id = args.required<std::string>("sessionId");
        // Stubs are included unless the page sends false, so leaving the argument out gives the
        // longer list.
        bool include_stubs = args.optional<bool>("includePhaseStubs").value_or(true);
        return records(refresh_operator_plane_proposals(*knowledge_base(ctx), session_id, include_stubs));
    });
    registry.add("list_operator_plane_proposals", [](const CommandContext& ctx, const Args& args) -> Json {
        auto session_id = args.required<std::string>("sessionId");
        return records(memory::list_operator_plane_proposals(*knowledge_base(ctx), session_id));
    });
    registry.add("set_operator_plane_proposal_status", [](const CommandContext& ctx, const Args& args) -> Json {
        auto proposal_id = args.required<std::int64_t>("proposalId");
        auto status = args.required<std::string>("approvalStatus");
        // Goes straight to the store with the status text as sent; this handler neither checks it
        // nor returns the changed proposal, only null.
        memory::set_operator_plane_proposal_status(*knowledge_base(ctx), proposal_id, status);
        return nullptr;
    });
}

void register_policy_commands(CommandRegistry& registry) {
    using namespace proposals;
    registry.add("upsert_agent_policy", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<PolicyUpsertInput>("input");
        // The mode is read from the command's own arguments, beside "input" and not inside it.
        const auto mode = save_mode(args);
        return memory::upsert_agent_policy(*knowledge_base(ctx), input.policy_id, input.name, input.policy_json, mode);
    });
    registry.add("list_agent_policies", [](const CommandContext& ctx, const Args& args) -> Json {
        // Applies only when the limit is absent; a limit that is sent goes to the store as it is.
        auto limit = args.optional<std::int64_t>("limit").value_or(100);
        return records(memory::list_agent_policies(*knowledge_base(ctx), limit));
    });
    registry.add("delete_agent_policy", [](const CommandContext& ctx, const Args& args) -> Json {
        auto policy_id = args.required<std::string>("policyId");
        return memory::delete_agent_policy(*knowledge_base(ctx), policy_id);
    });
    registry.add("policy_compile", [](const CommandContext&, const Args& args) -> Json {
        // The member is taken from a temporary, which lives until the call has returned, so no
        // copy has to be kept.
        return compile_policy_json(args.required<PolicySourceInput>("input").policy_source_json);
    });
    registry.add("policy_define", [](const CommandContext& ctx, const Args& args) -> Json {
        // Unlike compile and check, defining a policy needs the app.
        return define_policy(*ctx.app, args.required<PolicyDefineInput>("input"));
    });
    registry.add("policy_check", [](const CommandContext&, const Args& args) -> Json {
        return check_policy_json(args.required<PolicyCheckInput>("input"));
    });
    registry.add("policy_simulate_impact", [](const CommandContext& ctx, const Args& args) -> Json {
        // Takes the same input type as policy_compile, so the page can send one payload first to
        // compile it and then to see its impact.
        return simulate_policy_impact(*ctx.app, args.required<PolicySourceInput>("input"));
    });
}

// Both validators look only at the text they are given, and their results are returned as they
// come.
void register_validation_commands(CommandRegistry& registry) {
    using namespace proposals;
    registry.add("validate_dq_gate_spec", [](const CommandContext&, const Args& args) -> Json {
        return validate_dq_gate_spec(args.required<std::string>("dqGateJson"));
    });
    registry.add("validate_mapping_spec", [](const CommandContext&, const Args& args) -> Json {
        return validate_mapping_spec_v1(args.required<std::string>("mappingSpecJson"));
    });
}

}  // namespace

// The one function here visible outside this file. A group left out of this list would compile,
// but its commands would be unknown to the registry.
void register_proposals_commands(CommandRegistry& registry) {
    register_queue_commands(registry);
    register_operator_plane_commands(registry);
    register_policy_commands(registry);
    register_validation_commands(registry);
}

}  // namespace varnoth
