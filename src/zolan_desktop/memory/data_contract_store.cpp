/*
 * Reads and writes rows of data_contracts, each function acquiring its own connection from the
 * knowledge base. The two reading functions share one SELECT prefix, and the upsert returns its
 * result through the single-row lookup. Definition fields and check results are written by
 * separate statements, so saving a contract leaves its last check alone and recording a check
 * leaves the definition alone.
 */
#include "memory/data_contract_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

namespace {

// Ends with a space because callers append their WHERE or ORDER BY clause directly.
constexpr const char* kDataContractColumns =
    "SELECT contract_id, dataset_id, name, owner, column_expectations_json, quality_thresholds_json, "
    "freshness_sla_minutes, status, last_check_result, last_checked_at, last_violations_json, created_at, "
    "updated_at FROM data_contracts ";

}  // namespace

std::optional<DataContractRow> get_data_contract(const KnowledgeBase& kb, const std::string& contract_id) {
    auto conn = kb.acquire();
    auto stmt = conn->query(std::string(kDataContractColumns) + "WHERE contract_id = ?1", {contract_id});
    if (!stmt.next()) return std::nullopt;
    return read_record<DataContractRow>(stmt);
}

DataContractRow upsert_data_contract(const KnowledgeBase& kb, const DataContractRow& r) {
    {
        // The inner scope ends this connection handle before get_data_contract acquires its own,
        // so the function never holds two at once.
        auto conn = kb.acquire();
        // Check results and created_at carried in the passed row are ignored; the returned row
        // shows the stored ones.
        conn->execute(
            "INSERT INTO data_contracts (contract_id, dataset_id, name, owner, column_expectations_json, "
            "quality_thresholds_json, freshness_sla_minutes, status, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
            "ON CONFLICT(contract_id) DO UPDATE SET dataset_id = excluded.dataset_id, name = excluded.name, "
            "owner = excluded.owner, column_expectations_json = excluded.column_expectations_json, "
            "quality_thresholds_json = excluded.quality_thresholds_json, "
            "freshness_sla_minutes = excluded.freshness_sla_minutes, status = excluded.status, "
            "updated_at = excluded.updated_at",
            {r.contract_id, r.dataset_id, r.name, r.owner, r.column_expectations_json, r.quality_thresholds_json,
             r.freshness_sla_minutes, r.status});
    }
    auto stored = get_data_contract(kb, r.contract_id);
    if (!stored) throw Error("contract not found after upsert");
    return *stored;
}

std::vector<DataContractRow> list_data_contracts(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id) {
    auto conn = kb.acquire();
    // Only the unfiltered list is capped. updated_at is written here as fixed-width UTC text, so
    // sorting it as text is also sorting by time.
    auto stmt = dataset_id
                    ? conn->query(std::string(kDataContractColumns) + "WHERE dataset_id = ?1 ORDER BY updated_at DESC", {*dataset_id})
                    : conn->query(std::string(kDataContractColumns) + "ORDER BY updated_at DESC LIMIT 500");
    return read_records<DataContractRow>(stmt);
}

// An id that matches no row deletes nothing and is not reported.
void delete_data_contract(const KnowledgeBase& kb, const std::string& contract_id) {
    auto conn = kb.acquire();
    conn->execute("DELETE FROM data_contracts WHERE contract_id = ?1", {contract_id});
}

// Overwrites the previous result, so only the latest check is kept. updated_at stays as it was, so
// a check does not move the contract in the list order.
void record_data_contract_check(const KnowledgeBase& kb, const std::string& contract_id, const std::string& result,
                                const std::string& violations_json) {
    auto conn = kb.acquire();
    conn->execute("UPDATE data_contracts SET last_check_result = ?1, "
                  "last_checked_at = strftime('%Y-%m-%dT%H:%M:%SZ','now'), last_violations_json = ?2 "
                  "WHERE contract_id = ?3",
                  {result, violations_json, contract_id});
}

}  // namespace varnoth::memory
