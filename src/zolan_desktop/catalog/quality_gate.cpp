#include "catalog/quality_gate.hpp"

#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::catalog {

namespace {

bool positive_integer(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() >= 1;
    return value.is_number_integer() && value.get<std::int64_t>() >= 1;
}

bool approved_dq_gate_proposal(const KnowledgeBase& kb, const Json& evidence) {
    auto it = evidence.find("proposalId");
    if (it == evidence.end() || !it->is_number_integer()) return false;
    const auto proposal = memory::get_unified_proposal(kb, it->get<std::int64_t>());
    return proposal && proposal->kind == "dq_gate" && proposal->status == "approved";
}

// Both are the store's timestamp texts, compared as times; one that does not read is not earlier.
bool earlier(const KnowledgeBase& kb, const std::string& time, const std::string& than) {
    return kb.acquire()->query_int("SELECT julianday(?1) < julianday(?2)", {time, than}).value_or(0) == 1;
}

}  // namespace

DqGateReading read_dq_gate(const KnowledgeBase& kb, const std::string& workspace_id, const std::string& promotion_id,
                           const std::string& recorded_at) {
    DqGateReading reading;
    const auto fact = memory::get_workspace_memory_fact(kb, workspace_id, "dq_gate_evidence", promotion_id);
    if (!fact) return reading;
    if (earlier(kb, fact->updated_at, recorded_at)) {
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
                      promotion_id + " error=" + e.what());
        return reading;
    }
    if (!evidence.is_object()) return reading;
    auto validated = evidence.find("validated");
    if (validated == evidence.end() || !validated->is_object()) return reading;
    if (auto status = validated->find("status"); status != validated->end() && status->is_string())
        reading.status = status->get<std::string>();
    auto count = validated->find("evidence_count");
    reading.has_evidence = count != validated->end() && positive_integer(*count) && approved_dq_gate_proposal(kb, evidence);
    return reading;
}

}  // namespace varnoth::catalog
