#include "proposals/decisions.hpp"

#include "app/app_state.hpp"
#include "common/json_optional.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/sql_patch_attempt_store.hpp"
#include "proposals/approval_arms.hpp"
#include "proposals/local_role.hpp"
#include "proposals/proposal_claim.hpp"
#include "proposals/sources.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace varnoth::proposals {
namespace {

// The revision the person approves: the one the page showed, which must still be the latest.
memory::UnifiedProposalRevisionRow shown_revision(const KnowledgeBase& kb, const DecisionInput& input) {
    if (!input.revision_index)
        throw Error("proposal_revision_not_named: an approval names the revision that was shown (revisionIndex)");
    auto latest = memory::get_latest_unified_proposal_revision(kb, input.proposal_id);
    if (!latest || latest->revision_index != *input.revision_index)
        throw Error(memory::revised_since_shown(input.proposal_id, *input.revision_index,
                                                latest ? std::optional(latest->revision_index) : std::nullopt));
    return *latest;
}

memory::UnifiedProposalRow approve(const KnowledgeBase& kb, const std::string& workspace_id,
                                   const DecisionInput& input, const EngineRef& engine) {
    auto proposal = memory::get_unified_proposal(kb, input.proposal_id);
    if (!proposal) throw Error("Unified proposal not found: " + std::to_string(input.proposal_id));
    require_approval_right(kb, workspace_id, proposal->kind);
    // Every kind is applied once, and only as the person last saw it queued: a decided proposal
    // (approved, or rejected) applies nothing again until it is set back to pending.
    if (proposal->status != "pending") throw Error("proposal_not_pending_or_missing");
    // ... and only the revision the person saw: every arm applies this revision, and its status
    // write checks again that no other has been added since.
    auto revision = shown_revision(kb, input);
    if (has_approval_arm(proposal->kind))
        return apply_approval_arm({kb, workspace_id, *proposal, std::move(revision), input.decided_by, engine});
    return memory::set_unified_proposal_status(kb, input.proposal_id, "approved",
                                               {input.decided_by, input.rejection_category,
                                                input.rejection_reason_text},
                                               /*only_from_pending=*/true, revision.revision_index);
}

// A rejection closes any open attempt of an SQL patch with it: the person has been told to check
// the data and reject, and a proposal set back to pending afterwards is approved afresh.
memory::UnifiedProposalRow reject(const KnowledgeBase& kb, const DecisionInput& input) {
    {
        auto conn = kb.acquire();
        memory::Transaction tx(*conn);
        memory::write_unified_proposal_status(*conn, input.proposal_id, "rejected",
                                              {input.decided_by, input.rejection_category,
                                               input.rejection_reason_text});
        memory::close_sql_patch_attempt(*conn, input.proposal_id);
        tx.commit();
    }
    auto row = memory::get_unified_proposal(kb, input.proposal_id);
    if (!row) throw Error("unified proposal missing after status update");
    return *row;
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
    ProposalClaim claim(*kb, input.proposal_id, ProposalClaim::Purpose::deciding);

    if (input.status == "approved") return approve(*kb, workspace_id, input, engine);
    if (input.status == "rejected") {
        auto row = reject(*kb, input);
        record_rejection(*kb, workspace_id, input);
        return row;
    }
    return memory::set_unified_proposal_status(
        *kb, input.proposal_id, input.status,
        {input.decided_by, input.rejection_category, input.rejection_reason_text});
}

}  // namespace varnoth::proposals
