// Deciding a unified proposal: approve (guarded by the local role, applied by the kind's arm),
// reject (recorded as a memory fact) or set back to pending. The knowledge base and the engine
// handle are copied when the decision begins and no slot is held while it runs; a proposal under
// decision is claimed, so a second decision or a revision of it meanwhile is refused. An approval
// names the revision the person was shown, and is refused unless that is still the latest.
#pragma once
#include "memory/rows/proposal_rows.hpp"
#include "proposals/proposal_inputs.hpp"

namespace varnoth {
struct AppState;
}

namespace varnoth::proposals {

memory::UnifiedProposalRow decide_unified_proposal(const AppState& app, const DecisionInput& input);

}  // namespace varnoth::proposals
