/*
 * Turns command inputs into store calls for adding, listing and revising proposals, filling in
 * what the caller left out. Only revising takes a claim, because it must not overlap a decision on
 * the same proposal.
 */
#include "proposals/unified_queue.hpp"

#include "common/error.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/proposal_claim.hpp"

namespace varnoth::proposals {

memory::UnifiedProposalRow enqueue_proposal(const KnowledgeBase& kb, const EnqueueInput& in) {
    memory::UnifiedProposalDraft d;
    d.request_id = in.request_id;
    d.kind = in.kind;
    d.title = in.title;
    // value_or acts only on an absent value: an empty risk tier or a priority of 0 is passed on as
    // given.
    d.risk_tier = in.risk_tier.value_or("medium");
    d.priority = in.priority.value_or(50);
    d.owner = in.owner;
    d.source_tool = in.source_tool;
    d.source_run_id = in.source_run_id;
    d.before_json = in.before_json;
    d.proposed_json = in.proposed_json;
    d.after_preview_json = in.after_preview_json;
    d.critic_reasons_json = in.critic_reasons_json.value_or("[]");
    d.cost_preview_json = in.cost_preview_json.value_or("{}");
    return memory::enqueue_unified_proposal(kb, d);
}

std::vector<memory::UnifiedProposalRow> list_proposals(const KnowledgeBase& kb,
                                                       const std::optional<ListFilterInput>& filter) {
    if (!filter) return memory::list_unified_proposals(kb, {}, 200);
    // A filter without a limit gets the same 200 rows as no filter; a given limit goes to the
    // store unchanged.
    return memory::list_unified_proposals(kb, {filter->status, filter->kind, filter->risk_tier, filter->owner},
                                          filter->limit.value_or(200));
}

memory::UnifiedProposalRow revise_proposal(const KnowledgeBase& kb, const ReviseInput& in) {
    // A revision written over one its author never saw would silently undo it.
    if (!in.revision_index)
        throw Error("proposal_revision_not_named: a revision names the revision it was made from (revisionIndex)");
    // Held until the function returns or throws, so the store's write happens wholly under the
    // claim. Taken after the check above, so a request that names no revision never locks the
    // proposal.
    ProposalClaim claim(kb, in.proposal_id, ProposalClaim::Purpose::revising);
    return memory::revise_unified_proposal(
        kb, in.proposal_id, *in.revision_index,
        {in.before_json, in.proposed_json, in.after_preview_json, in.critic_reasons_json.value_or("[]"),
         in.cost_preview_json.value_or("{}")});
}

}  // namespace varnoth::proposals
