// A proposal being decided or revised. The two never overlap on one proposal: a revision that
// lands while an approval applies its arm would leave the proposal approved over content no one
// saw, or the arm's effects standing (a patch's SQL run) while the approval itself is refused.
// The claim holds across every process that opens the same knowledge base, since another window
// decides and revises the same queue.
#pragma once
#include "memory/lock_file.hpp"

#include <cstdint>
#include <optional>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::proposals {

class ProposalClaim {
public:
    enum class Purpose { deciding, revising };

    // Fails when the proposal is already claimed: in this process, a second decision with
    // "proposal_not_pending_or_missing" and anything else with what holds the claim; in another
    // process, with proposal_claimed_elsewhere.
    ProposalClaim(const KnowledgeBase& kb, std::int64_t proposal_id, Purpose purpose);
    ~ProposalClaim();
    ProposalClaim(const ProposalClaim&) = delete;
    ProposalClaim& operator=(const ProposalClaim&) = delete;

private:
    void release_here();

    std::int64_t id_;
    std::optional<memory::LockFile> file_;
};

}  // namespace varnoth::proposals
