/*
 * Turns a table name into a proposal on the approval queue. The request id is derived from the
 * trimmed name, so asking again for the same table leads to the same id.
 */
#include "catalog/lake_publish.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/proposal_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::catalog {

// Expects a name that is already trimmed; it does not trim again. Case counts, so "Orders" and
// "orders" get different ids.
std::string lake_publish_request_id(const std::string& trimmed_table_name) {
    return "lake-publish-ui:" + crypto::sha256_hex(trimmed_table_name).substr(0, 12);
}

memory::UnifiedProposalRow enqueue_lake_publish_proposal(const KnowledgeBase& kb, const std::string& table_name) {
    // Trimmed once, before the check, the payload, the id and the title, so that all of them use
    // the same spelling.
    const std::string name(text::trim(table_name));
    if (name.empty()) throw InvalidInput("table_name is required");
    Json proposed = Json::object();
    proposed["tableName"] = name;
    proposed["targetCatalog"] = "iceberg";
    proposed["source"] = "lake_publish_wizard";
    Json after = Json::object();
    after["effect"] = "provision_after_approval";

    memory::UnifiedProposalDraft draft;
    draft.request_id = lake_publish_request_id(name);
    draft.kind = "lake_provision";
    draft.title = "Lake publish: " + name;
    draft.risk_tier = "high";
    draft.priority = 88;
    draft.owner = "lake.ui";
    draft.source_tool = "enqueue_lake_publish_proposal";
    draft.before_json = "{}";
    // The draft carries its JSON parts as serialized text, so the objects are dumped here.
    draft.proposed_json = proposed.dump();
    draft.after_preview_json = after.dump();
    draft.critic_reasons_json = "[]";
    draft.cost_preview_json = "{}";
    return memory::enqueue_unified_proposal(kb, draft);
}

}  // namespace varnoth::catalog
