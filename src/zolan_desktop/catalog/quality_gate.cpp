/*
 * Ties the approval of a data-quality gate to the exact promotion it was given for, and later
 * decides what that approval still proves. At approval time the binding is computed from the
 * stored promotion and checked against the gate document. At finalize time the stored fact is read
 * back and compared with the promotion as it is then. Both sides build the binding with the same
 * function and compare it with the same helper, so its keys must stay in step with facts already
 * stored.
 */
#include "catalog/quality_gate.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "memory/catalog_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::catalog {

namespace {

// 3 passes; 0, -1, 2.5 and the text "3" do not. Unsigned values are read as such, because one
// above the signed 64-bit range would turn negative if read as int64.
bool positive_integer(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() >= 1;
    return value.is_number_integer() && value.get<std::int64_t>() >= 1;
}

// The proposal is looked up each time, so the status it has now counts and not the one it had when
// the fact was written. A proposalId that is missing or is text, such as "12", counts as no
// proposal.
bool approved_dq_gate_proposal(memory::Connection& conn, const Json& evidence) {
    auto it = evidence.find("proposalId");
    if (it == evidence.end() || !it->is_number_integer()) return false;
    const auto proposal = memory::get_unified_proposal(conn, it->get<std::int64_t>());
    return proposal && proposal->kind == "dq_gate" && proposal->status == "approved";
}

// Both are the store's timestamp texts, compared as times; one that does not read is not earlier.
bool earlier(memory::Connection& conn, const std::string& time, const std::string& than) {
    // SQLite's julianday gives NULL for a text it cannot read, and the comparison is then NULL
    // too. Equal times give 0.
    return conn.query_int("SELECT julianday(?1) < julianday(?2)", {time, than}).value_or(0) == 1;
}

// Whether `named` names the promotion `binding` describes: each of its members with the same value,
// in any order; null only for null.
bool names(const Json& named, const Json& binding) {
    if (binding.is_null() || !named.is_object()) return named.is_null() && binding.is_null();
    // Walks the binding's members, so extra members in `named` are ignored, while a missing one is
    // a mismatch. A promotion without a source asset needs an explicit null under "from_asset_id";
    // leaving the key out does not match.
    for (const auto& [key, value] : binding.items()) {
        const auto it = named.find(key);
        if (it == named.end() || *it != value) return false;
    }
    return true;
}

// Wording for the refusal below, such as "sales from raw to gold (no source asset)".
std::string described(const memory::CatalogZonePromotionRow& promotion) {
    return promotion.dataset_id + " from " + promotion.from_zone + " to " + promotion.to_zone +
           (promotion.from_asset_id ? " (source asset " + *promotion.from_asset_id + ")" : " (no source asset)");
}

}  // namespace

// A key added here is also demanded of stored evidence: facts that name their promotion without it
// would then read as approved for another one.
Json gated_promotion(const std::optional<memory::CatalogZonePromotionRow>& promotion) {
    if (!promotion) return nullptr;
    return {{"dataset_id", promotion->dataset_id},
            {"from_zone", promotion->from_zone},
            {"to_zone", promotion->to_zone},
            {"from_asset_id", or_null(promotion->from_asset_id)}};
}

Json bind_gate_to_promotion(const KnowledgeBase& kb, const std::string& promotion_id, const Json& document,
                            const std::string& proposed_at) {
    const auto promotion = memory::get_catalog_zone_promotion(kb, promotion_id);
    Json binding = gated_promotion(promotion);
    const std::string now = promotion ? "promotion " + promotion_id + " now promotes " + described(*promotion)
                                      : "no promotion " + promotion_id + " is recorded now";
    // On a document that is not an object, find gives end(), so it counts as naming no promotion.
    if (const auto named = document.find("promotion"); document.is_object() && named != document.end()) {
        if (!names(*named, binding))
            throw InvalidInput("dq_gate_promotion_changed: " + now +
                               ", not what this gate was proposed for. Propose its gate again.");
        // The answer is built from the stored row, so extra members of the document's own copy are
        // not carried along.
        return binding;
    }
    // Equal times are refused as well, since they do not show which came first. With no promotion
    // stored there is nothing to compare, and the null binding is returned.
    if (promotion && !earlier(*kb.acquire(), promotion->created_at, proposed_at))
        throw InvalidInput("dq_gate_promotion_changed: promotion " + promotion_id +
                           " was recorded or changed since this gate was proposed, and the gate does not name what "
                           "it was proposed for. Propose its gate again.");
    return binding;
}

DqGateReading read_dq_gate(memory::Connection& conn, const std::string& workspace_id,
                           const memory::CatalogZonePromotionRow& promotion) {
    // Starts closed: status "unknown" and no evidence. The early returns below rely on this, as a
    // status other than "pass" blocks finalizing.
    DqGateReading reading;
    const auto fact =
        memory::get_workspace_memory_fact(conn, workspace_id, "dq_gate_evidence", promotion.promotion_id);
    if (!fact) return reading;
    // Decided on time alone, before the evidence is parsed, so an outdated fact is reported as
    // such even when its JSON is damaged.
    if (earlier(conn, fact->updated_at, promotion.created_at)) {
        reading.before_record = true;
        return reading;
    }
    Json evidence;
    try {
        evidence = parse_json_text(fact->evidence_json);
    } catch (const JsonSyntaxError& e) {
        log::warn("zolan_desktop::catalog",
                  "finalize_promotion_to_prod: dq_gate evidence_json failed to parse — gate will be treated as "
                  "missing evidence (the promotion stays blocked) promotion_id=" +
                      promotion.promotion_id + " error=" + e.what());
        return reading;
    }
    if (!evidence.is_object()) return reading;
    // An evidence "promotion" of null, from a gate bound while no promotion held the id, does not
    // match a stored one and ends here.
    if (const auto gated = evidence.find("promotion"); gated != evidence.end() && !names(*gated, gated_promotion(promotion))) {
        reading.other_promotion = true;
        return reading;
    }
    auto validated = evidence.find("validated");
    if (validated == evidence.end() || !validated->is_object()) return reading;
    if (auto status = validated->find("status"); status != validated->end() && status->is_string())
        reading.status = status->get<std::string>();
    auto count = validated->find("evidence_count");
    // The proposal query comes last and runs just for a positive count. The status was set
    // separately, so a "pass" without evidence stays visible as such.
    reading.has_evidence = count != validated->end() && positive_integer(*count) && approved_dq_gate_proposal(conn, evidence);
    return reading;
}

}  // namespace varnoth::catalog
