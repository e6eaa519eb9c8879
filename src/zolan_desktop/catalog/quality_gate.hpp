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
};

// A fact that does not parse reads as no fact. A fact written without an approved "dq_gate"
// proposal behind it (its evidence "proposalId" naming none) has no evidence: only the approval
// path may open the gate.
DqGateReading read_dq_gate(const KnowledgeBase& kb, const std::string& workspace_id, const std::string& promotion_id);

}  // namespace catalog
}  // namespace varnoth
