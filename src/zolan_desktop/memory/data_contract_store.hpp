// Store operations of the legacy column-expectation contracts (data_contracts).
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

std::optional<DataContractRow> get_data_contract(const KnowledgeBase& kb, const std::string& contract_id);

// Inserts, or updates every given column of the row with that id (an absent owner or freshness
// clears the stored one); created_at, the last check and the migration stamp stay. Fails with
// "contract not found after upsert" when the row cannot be read back.
DataContractRow upsert_data_contract(const KnowledgeBase& kb, const DataContractRow& row);

// Newest update first: every row of one dataset, or at most 500 rows of all datasets.
std::vector<DataContractRow> list_data_contracts(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id);

void delete_data_contract(const KnowledgeBase& kb, const std::string& contract_id);

void record_data_contract_check(const KnowledgeBase& kb, const std::string& contract_id, const std::string& result,
                                const std::string& violations_json);

}  // namespace memory
}  // namespace varnoth
