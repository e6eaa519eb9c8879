// The data-quality gate of a zone promotion, as the approval of a "dq_gate" proposal leaves it:
// a workspace memory fact (scope "dq_gate_evidence", key the promotion id) whose evidence holds
// the validated gate and the id of the approved proposal.
#pragma once
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace catalog {

struct DqGateReading {
    std::string status = "unknown";  // the validated gate's status, as stored
    bool has_evidence = false;       // positive evidence count behind a proposal approved now
    bool before_record = false;      // the fact was written before the promotion was recorded
};

// A fact that does not parse reads as no fact. A fact written without an approved "dq_gate"
// proposal behind it (its evidence "proposalId" naming none) has no evidence: only the approval
// path may open the gate. A fact older than the promotion (`recorded_at`, its created_at) was
// approved for an earlier holder of its id, one deleted since, and opens nothing.
DqGateReading read_dq_gate(const KnowledgeBase& kb, const std::string& workspace_id, const std::string& promotion_id,
                           const std::string& recorded_at);

}  // namespace catalog
}  // namespace varnoth
