// A proposal being decided or revised in this process. The two never overlap on one proposal: a
// revision that lands while an approval applies its arm would leave the proposal approved over
// content no one saw, or the arm's effects standing while the approval itself is refused.
#pragma once
#include <cstdint>

namespace varnoth::proposals {

class ProposalClaim {
public:
    enum class Purpose { deciding, revising };

    // Fails when the proposal is already claimed: a second decision with
    // "proposal_not_pending_or_missing", anything else with what holds the claim.
    ProposalClaim(std::int64_t proposal_id, Purpose purpose);
    ~ProposalClaim();
    ProposalClaim(const ProposalClaim&) = delete;
    ProposalClaim& operator=(const ProposalClaim&) = delete;

private:
    std::int64_t id_;
};

}  // namespace varnoth::proposals
