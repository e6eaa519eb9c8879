// The contract commands' work: store a contract under the version rule, compare, bump, gate,
// export, and check a legacy contract against a schema.
#pragma once
#include "common/json.hpp"
#include "contracts/consumption_gate.hpp"
#include "contracts/contract_diff.hpp"
#include "contracts/legacy_check.hpp"
#include "memory/rows/contract_monitor_rows.hpp"

#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace contracts {

struct ContractUpsert {
    std::string odcs_json;
    bool require_varnoth_ext = true;
    std::optional<std::string> created_by;
    std::optional<std::string> dataset_id;  // overrides the document's varnoth_dataset_uri
};

// The row an upsert would store: the document parsed and its dataset resolved. Needs no knowledge
// base, so a bad document is refused before the store is looked up.
memory::SemanticContractRow prepare_semantic_contract(const ContractUpsert& input);

// Stores a prepared row in one transaction with the version rule: a contract of another id and a
// higher version governing the dataset refuses the write; an existing id stays under its dataset.
memory::SemanticContractRow store_semantic_contract(const KnowledgeBase& kb, const memory::SemanticContractRow& row);

ContractDiff diff_stored_contracts(const KnowledgeBase& kb, const std::string& a_id, const std::string& b_id);

// The next version, counted from the higher of the row's version and its document's.
std::string bump_contract_version(const KnowledgeBase& kb, const std::string& id, const std::string& kind);

Json evaluate_stored_consumption(const KnowledgeBase& kb, const std::string& contract_id,
                                 const ConsumptionSignals& signals);

// The stored document text, byte for byte.
std::string export_odcs(const KnowledgeBase& kb, const std::string& id);

// Checks and records the outcome on the row; a contract whose expectations cannot be read fails
// and records nothing.
ContractCheckResult validate_data_contract(const KnowledgeBase& kb, const std::string& contract_id,
                                           const std::string& schema_json);

}  // namespace contracts
}  // namespace varnoth
