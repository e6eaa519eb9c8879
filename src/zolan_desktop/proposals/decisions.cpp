#include "proposals/decisions.hpp"

#include "app/app_state.hpp"
#include "common/json_optional.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/approval_arms.hpp"
#include "proposals/local_role.hpp"
#include "proposals/sources.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <set>

namespace varnoth::proposals {
namespace {

// Proposals with a decision in progress in this process.
class ProposalClaim {
public:
    explicit ProposalClaim(std::int64_t id) : id_(id) {
        std::lock_guard lock(mutex());
        if (!claimed().insert(id).second) throw Error("proposal_not_pending_or_missing");
    }
    ~ProposalClaim() {
        std::lock_guard lock(mutex());
        claimed().erase(id_);
    }
    ProposalClaim(const ProposalClaim&) = delete;
    ProposalClaim& operator=(const ProposalClaim&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::set<std::int64_t>& claimed() {
        static std::set<std::int64_t> ids;
        return ids;
    }
    std::int64_t id_;
};

memory::UnifiedProposalRow approve(const KnowledgeBase& kb, const std::string& workspace_id,
                                   const DecisionInput& input, const EngineRef& engine) {
    auto proposal = memory::get_unified_proposal(kb, input.proposal_id);
    if (!proposal) throw Error("Unified proposal not found: " + std::to_string(input.proposal_id));
    require_approval_right(kb, workspace_id, proposal->kind);
    // Every kind is applied once, and only as the person last saw it queued: a decided proposal
    // (approved, or rejected) applies nothing again until it is set back to pending.
    if (proposal->status != "pending") throw Error("proposal_not_pending_or_missing");
    if (has_approval_arm(proposal->kind))
        return apply_approval_arm({kb, workspace_id, *proposal, input.decided_by, engine});
    return memory::set_unified_proposal_status(kb, input.proposal_id, "approved",
                                               {input.decided_by, input.rejection_category,
                                                input.rejection_reason_text},
                                               /*only_from_pending=*/true);
}

void record_rejection(const KnowledgeBase& kb, const std::string& workspace_id, const DecisionInput& input) {
    const Json evidence = {{"proposalId", input.proposal_id},
                           {"category", or_null(input.rejection_category)},
                           {"reason", or_null(input.rejection_reason_text)},
                           {"decidedBy", or_null(input.decided_by)}};
    const std::string key = "proposal:" + std::to_string(input.proposal_id) + ":" + std::to_string(now_ms());
    write_outcome_fact(kb, workspace_id, "proposal_rejections", key, input.rejection_reason_text.value_or("rejected"),
                       "unified_proposal_queue", evidence);
}

}  // namespace

memory::UnifiedProposalRow decide_unified_proposal(const AppState& app, const DecisionInput& input) {
    const EngineRef engine = app.active_engine->get();
    const KnowledgeBaseRef kb = app.require_knowledge_base();
    const std::string workspace_id = kb->get_active_workspace_id();
    ProposalClaim claim(input.proposal_id);

    if (input.status == "approved") return approve(*kb, workspace_id, input, engine);
    auto row = memory::set_unified_proposal_status(
        *kb, input.proposal_id, input.status,
        {input.decided_by, input.rejection_category, input.rejection_reason_text});
    if (input.status == "rejected") record_rejection(*kb, workspace_id, input);
    return row;
}

}  // namespace varnoth::proposals
