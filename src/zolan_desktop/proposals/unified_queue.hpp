// The unified queue as the commands use it: the callers' defaults over the store.
#pragma once
#include "memory/rows/proposal_rows.hpp"
#include "proposals/proposal_inputs.hpp"

#include <optional>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::proposals {

// Risk "medium", priority 50, critic reasons "[]" and cost preview "{}" when absent.
memory::UnifiedProposalRow enqueue_proposal(const KnowledgeBase& kb, const EnqueueInput& input);
// No filter and 200 rows when `filter` is absent.
std::vector<memory::UnifiedProposalRow> list_proposals(const KnowledgeBase& kb,
                                                       const std::optional<ListFilterInput>& filter);
// Refused unless `input` names the revision it was made from and that is still the latest.
memory::UnifiedProposalRow revise_proposal(const KnowledgeBase& kb, const ReviseInput& input);

}  // namespace varnoth::proposals
