/*
 * Grants one proposal at a time to a single decision or revision, in two stages. The constructor
 * first enters the id in a process-wide map under a mutex, then tries a lock file named after the
 * id; the destructor gives both back in the opposite order. A failure at either stage throws, so a
 * constructed claim holds both.
 */
#include "proposals/proposal_claim.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"

#include <map>
#include <mutex>
#include <string>

namespace varnoth::proposals {
namespace {

constexpr const char* kLockFolder = ".proposal-locks";

std::mutex& claims_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::int64_t, ProposalClaim::Purpose>& claims() {
    static std::map<std::int64_t, ProposalClaim::Purpose> held;
    return held;
}

// A revision in progress refuses both purposes with the same text; a decision in progress answers
// a second decision and a revision differently.
std::string refusal(std::int64_t id, ProposalClaim::Purpose holder, ProposalClaim::Purpose asker) {
    using P = ProposalClaim::Purpose;
    if (holder == P::deciding && asker == P::deciding) return "proposal_not_pending_or_missing";
    const std::string proposal = "proposal " + std::to_string(id);
    if (holder == P::deciding)
        return "proposal_being_decided: " + proposal + " is being decided; revise it once the decision is made";
    return "proposal_being_revised: " + proposal + " is being revised; review it again once the revision shows";
}

}  // namespace

ProposalClaim::ProposalClaim(const KnowledgeBase& kb, std::int64_t proposal_id, Purpose purpose) : id_(proposal_id) {
    {
        std::lock_guard lock(claims_mutex());
        // emplace leaves an existing entry alone, so on a refusal it->second is still the holder's
        // purpose.
        auto [it, inserted] = claims().emplace(proposal_id, purpose);
        if (!inserted) throw Error(refusal(proposal_id, it->second, purpose));
    }
    // This process's own claims answer first, with what holds them; the file's lock tells only
    // that another process holds one.
    try {
        file_ = memory::LockFile::try_take(kb, kLockFolder, std::to_string(proposal_id));
        if (!file_)
            throw Error("proposal_claimed_elsewhere: proposal " + std::to_string(proposal_id) +
                        " is being decided or revised in another window; review it again once that is done");
    } catch (...) {
        // A constructor that throws never runs the destructor, so without this the id would stay
        // claimed here until the process ends.
        release_here();
        throw;
    }
}

// Erasing the map entry first would let a claimant in this process pass the map and meet the lock
// file still held, blaming another window.
ProposalClaim::~ProposalClaim() {
    file_.reset();  // before this process's own claim, which a next claimant here checks first
    release_here();
}

void ProposalClaim::release_here() {
    std::lock_guard lock(claims_mutex());
    claims().erase(id_);
}

}  // namespace varnoth::proposals
