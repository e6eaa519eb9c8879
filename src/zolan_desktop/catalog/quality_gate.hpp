// The data-quality gate of a zone promotion, as the approval of a "dq_gate" proposal leaves it:
// a workspace memory fact (scope "dq_gate_evidence", key the promotion id) whose evidence holds
// the validated gate, the id of the approved proposal and the promotion it was approved for.
#pragma once
#include "common/json.hpp"
#include "memory/rows/catalog_rows.hpp"

#include <string>

namespace varnoth {

class KnowledgeBase;

namespace memory {
class Connection;
}

namespace catalog {

struct DqGateReading {
    std::string status = "unknown";  // the validated gate's status, as stored
    bool has_evidence = false;       // positive evidence count behind a proposal approved now
    bool before_record = false;      // the fact was written before the promotion was recorded
    bool other_promotion = false;    // approved for what the promotion promoted before a change
};

// What a gate is approved for: the promotion's dataset, zones and source asset (snake_case keys),
// or null when no promotion holds the id. The note and the target asset are not part of it.
Json gated_promotion(const std::optional<memory::CatalogZonePromotionRow>& promotion);

// The promotion the approval of a gate document binds it to, as stored now. A document names the
// promotion as its proposer saw it (`promotion`, as gated_promotion gives it); one naming another is
// refused. One naming none (written by hand) is refused when the promotion was recorded or last
// changed at or after `proposed_at` (the revision's time), as it may have been proposed for what
// the promotion was before. Throws InvalidInput with the reason.
Json bind_gate_to_promotion(const KnowledgeBase& kb, const std::string& promotion_id, const Json& document,
                            const std::string& proposed_at);

// A fact that does not parse reads as no fact. A fact written without an approved "dq_gate"
// proposal behind it (its evidence "proposalId" naming none) has no evidence: only the approval
// path may open the gate. A fact older than the promotion (its created_at) was approved for an
// earlier holder of its id, one deleted since, and opens nothing; nor does one whose evidence
// names another promotion than the stored one. Facts written before gates recorded what they were
// approved for name none, and are read by their time alone.
DqGateReading read_dq_gate(memory::Connection& conn, const std::string& workspace_id,
                           const memory::CatalogZonePromotionRow& promotion);

}  // namespace catalog
}  // namespace varnoth
