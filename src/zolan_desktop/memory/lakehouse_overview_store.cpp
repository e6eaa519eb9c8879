/*
 * Gathers the figures and short lists of the overview with one plain query per item, each on its
 * own pooled connection. Text columns of the list queries pass through small readers that check
 * the stored type first, so an odd value costs one field and not the row. The contract and run
 * target counts turn a failed statement into 0, while the other functions let the exception
 * through to their caller.
 */
#include "memory/lakehouse_overview_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

namespace {

// SQLite types each value, not each column, so the storage class has to be checked for every row.
// NULL, numbers and blobs all count as unreadable here.
bool readable_text(const RowView& row, std::string_view column) {
    return row.has_column(column) && row.storage_class(column) == StorageClass::text;
}

std::string text_or_empty(const RowView& row, std::string_view column) {
    return readable_text(row, column) ? row.text(column) : std::string();
}

std::optional<std::string> text_or_null(const RowView& row, std::string_view column) {
    if (!readable_text(row, column)) return std::nullopt;
    return row.text(column);
}

std::int64_t count_or_zero(const KnowledgeBase& kb, std::string_view sql, SqlParams params = {}) {
    // Borrowing the connection is inside the try as well, so a pool that cannot supply one also
    // yields 0.
    try {
        auto conn = kb.acquire();
        return conn->query_int(sql, std::move(params)).value_or(0);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::vector<ConnectionSummary> recent_connection_summaries(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // A profile that was never used sorts by its creation time: one created on 3 May and unused
    // comes before one last used on 2 May. The limit reaches SQLite unchanged, where 0 returns no
    // rows and a negative number means no bound.
    auto rows = conn->query(
        "SELECT profile_id, label, provider, has_secret, last_used_at FROM connection_profiles "
        "ORDER BY COALESCE(last_used_at, created_at) DESC LIMIT ?1",
        {static_cast<long long>(limit)});
    std::vector<ConnectionSummary> out;
    while (rows.next()) {
        ConnectionSummary s;
        s.profile_id = text_or_empty(rows, "profile_id");
        s.label = text_or_empty(rows, "label");
        s.provider = text_or_empty(rows, "provider");
        // Only a stored non-zero integer counts as true; NULL or a text value gives false.
        s.has_secret = rows.storage_class("has_secret") == StorageClass::integer && rows.int64("has_secret") != 0;
        s.last_used_at = text_or_null(rows, "last_used_at");
        out.push_back(std::move(s));
    }
    return out;
}

// Only the column side is lower-cased, so the argument must already be in lower case: "gold" finds
// a stored "Gold", but "Gold" finds nothing.
std::int64_t count_layer_datasets(const KnowledgeBase& kb, const std::string& layer) {
    auto conn = kb.acquire();
    return conn->query_int("SELECT COUNT(*) FROM catalog_datasets WHERE LOWER(layer) = ?1", {layer}).value_or(0);
}

std::vector<DatasetSummary> layer_dataset_sample(const KnowledgeBase& kb, const std::string& layer,
                                                 std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT dataset_id, name, layer, sink_uri FROM catalog_datasets WHERE LOWER(layer) = ?1 "
        "ORDER BY updated_at DESC LIMIT ?2",
        {layer, static_cast<long long>(limit)});
    std::vector<DatasetSummary> out;
    while (rows.next())
        out.push_back({text_or_empty(rows, "dataset_id"), text_or_empty(rows, "name"), text_or_empty(rows, "layer"),
                       text_or_empty(rows, "sink_uri")});
    return out;
}

std::vector<PipelineSpecSummary> recent_pipeline_spec_summaries(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT pipeline_id, name, spec_json, default_connection_id FROM pipeline_specs "
        "ORDER BY updated_at DESC LIMIT ?1",
        {static_cast<long long>(limit)});
    std::vector<PipelineSpecSummary> out;
    while (rows.next())
        out.push_back({text_or_empty(rows, "pipeline_id"), text_or_empty(rows, "name"),
                       text_or_empty(rows, "spec_json"), text_or_null(rows, "default_connection_id")});
    return out;
}

std::optional<std::string> dataset_layer(const KnowledgeBase& kb, const std::string& dataset_id) {
    auto conn = kb.acquire();
    return conn->query_text("SELECT layer FROM catalog_datasets WHERE dataset_id = ?1", {dataset_id});
}

// The four counts are separate statements, so a write between them can show in one and not in
// another. In the owner count, json_valid swaps malformed text for an empty object, because
// json_tree raises an error on bad JSON and one such row would otherwise turn the whole count into
// 0.
ContractCounts contract_counts(const KnowledgeBase& kb) {
    ContractCounts c;
    c.total = count_or_zero(kb, "SELECT COUNT(*) FROM semantic_contracts");
    c.covered_datasets = count_or_zero(kb, "SELECT COUNT(DISTINCT dataset_id) FROM semantic_contracts");
    // The owner role is looked up in the parsed document: a stored text keeps the caller's layout,
    // so a pattern over it misses `"role": "owner"` written with blanks.
    c.with_owner = count_or_zero(kb, R"(SELECT COUNT(*) FROM semantic_contracts WHERE odcs_json LIKE '%"team"%'
        OR EXISTS (SELECT 1 FROM json_tree(CASE WHEN json_valid(odcs_json) THEN odcs_json ELSE '{}' END)
                   WHERE key = 'role' AND type = 'text' AND atom = 'owner'))");
    c.with_consumption_threshold = count_or_zero(
        kb, "SELECT COUNT(*) FROM semantic_contracts WHERE odcs_json LIKE '%varnoth_consumption_threshold%'");
    return c;
}

// A row whose kind is NULL is not counted, since the comparison then yields NULL.
std::int64_t real_run_target_count(const KnowledgeBase& kb) {
    return count_or_zero(kb, "SELECT COUNT(*) FROM run_targets WHERE kind != 'local_stub'");
}

}  // namespace varnoth::memory
