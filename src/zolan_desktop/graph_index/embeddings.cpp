/*
 * Reads rules, contracts or schema tables and builds the inputs an embedder would need, then
 * returns fixed answers because no model takes them. Backfills and searches share the item
 * builders, so both read the knowledge base before answering. Only the status reports a number
 * from stored data: the count of cached vectors for the model id.
 */
#include "graph_index/embeddings.hpp"

#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "graph_index/search_documents.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/graph_store.hpp"
#include "memory/semantic_contract_store.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>
#include <vector>

namespace varnoth::graph_index {

namespace {

// Upper bound handed to both the rule and the contract listing, so one call reads at most this
// many sources of a kind.
constexpr std::int64_t kSourceLimit = 1000;

// (cache key, text) pairs as an embedder would take them.
using Items = std::vector<std::pair<std::string, std::string>>;

// The "dq_rule:" prefix keeps rule keys apart from contract keys, even where the two ids are
// equal.
Items rule_items(const KnowledgeBase& kb) {
    Items items;
    for (const auto& rule : memory::list_dq_rules(kb, kSourceLimit))
        items.emplace_back("dq_rule:" + rule.rule_id, rule_document_text(rule));
    return items;
}

Items contract_items(const KnowledgeBase& kb) {
    Items items;
    for (const auto& contract : memory::semantic_contract_list(kb, std::nullopt, kSourceLimit))
        items.emplace_back("semantic_contract:" + contract.id, contract_document_text(contract));
    return items;
}


// Without a model the items are dropped unscored: every search finds nothing.
Json search_without_model(const Items& items, const std::string& query) {
    (void)items;
    (void)query;
    return Json::array();
}

}  // namespace

Json EmbeddingBackfillReport::to_json() const {
    return {{"embedded", embedded}, {"cached_hit", cached_hit}, {"skipped_reason", or_null(skipped_reason)}};
}

Json EmbeddingStatus::to_json() const {
    return {{"available", available},
            {"model_id", model_id},
            {"cached_vectors", cached_vectors},
            {"last_error", or_null(last_error)}};
}

EmbeddingBackfillReport backfill_rule_embeddings(const KnowledgeBase& kb) {
    // The items are dropped, but the read still happens: an exception from the store reaches the
    // caller instead of a report.
    rule_items(kb);
    return {0, 0, kNoEmbeddingSupport};
}

EmbeddingBackfillReport backfill_contract_embeddings(const KnowledgeBase& kb) {
    contract_items(kb);
    return {0, 0, kNoEmbeddingSupport};
}

EmbeddingBackfillReport backfill_schema_embeddings(const std::string& schema_json) {
    std::vector<std::string> names;
    // Malformed text yields a discarded value, which is not an object, so the lookups below are
    // skipped without an exception.
    const auto doc = parse_json_or_discarded<nlohmann::json>(schema_json);
    if (doc.is_object())
        if (const auto tables = doc.find("tables"); tables != doc.end() && tables->is_array())
            for (const auto& table : *tables)
                if (table.is_object() && table.contains("name") && table["name"].is_string())
                    names.push_back(table["name"].get<std::string>());
    // Gives a different reason from the rule and contract backfills; it holds even when no table
    // name was found.
    return {0, 0, kEmbeddingsDisabled};
}

EmbeddingStatus embedding_status(const KnowledgeBase& kb) {
    std::int64_t cached = 0;
    try {
        cached = memory::count_embedding_cache_vectors(kb, kEmbeddingModelId);
    } catch (const std::exception&) {
        cached = 0;  // the status never fails once the knowledge base is open
    }
    // `available` is false whatever the count says: vectors may be cached while no model can use
    // them.
    return {false, kEmbeddingModelId, cached, kNoEmbeddingSupport};
}

Json semantic_search_rules(const KnowledgeBase& kb, const std::string& query) {
    // Read before the blank check on purpose of order: a failing store is reported for a blank
    // query as well.
    const Items items = rule_items(kb);
    if (text::blank(query) || items.empty()) return Json::array();
    return search_without_model(items, query);
}

Json semantic_search_contracts(const KnowledgeBase& kb, const std::string& query) {
    const Items items = contract_items(kb);
    if (text::blank(query) || items.empty()) return Json::array();
    return search_without_model(items, query);
}

}  // namespace varnoth::graph_index
