// Proposals and approvals: the unified queue and its decisions, the operator plane, agent
// policies and the policy language, and the outcome spec validators.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "drafting/outcome_validators.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/decisions.hpp"
#include "proposals/unified_queue.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

using namespace proposals;

void register_queue_commands(CommandRegistry& registry) {
    registry.add("enqueue_unified_proposal", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<EnqueueInput>("input");
        return enqueue_proposal(*knowledge_base(ctx), input);
    });
    registry.add("list_unified_proposals", [](const CommandContext& ctx, const Args& args) -> Json {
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
        return decide_unified_proposal(*ctx.app, input);
    });
}

void register_validation_commands(CommandRegistry& registry) {
    registry.add("validate_dq_gate_spec", [](const CommandContext&, const Args& args) -> Json {
        return validate_dq_gate_spec(args.required<std::string>("dqGateJson"));
    });
    registry.add("validate_mapping_spec", [](const CommandContext&, const Args& args) -> Json {
        return validate_mapping_spec_v1(args.required<std::string>("mappingSpecJson"));
    });
}

}  // namespace

void register_proposals_commands(CommandRegistry& registry) {
    register_queue_commands(registry);
    register_validation_commands(registry);
}

}  // namespace varnoth
