// Store operations of semantic contracts and their rule bindings. Errors are the store's own
// texts unless said otherwise.
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

std::optional<SemanticContractRow> semantic_contract_get(const KnowledgeBase& kb, const std::string& id);

// Newest created_at first; the limit is clamped to 1..1000. A dataset id compares exactly.
std::vector<SemanticContractRow> semantic_contract_list(const KnowledgeBase& kb,
                                                        const std::optional<std::string>& dataset_id,
                                                        std::int64_t limit);

// Decides, inside the write's transaction, whether the contract may be stored: it sees the row
// of the same id (if any) and the other rows of the dataset, and throws to refuse.
using ContractWriteCheck = std::function<void(const std::optional<SemanticContractRow>& same_id,
                                              const std::vector<SemanticContractRow>& others_of_dataset)>;

// Inserts the contract, or for an existing id replaces status, name, odcs_json and updated_at
// only, in one transaction with the check. A failing statement reads "upsert semantic_contracts".
// Returns the stored row.
SemanticContractRow semantic_contract_store(const KnowledgeBase& kb, const SemanticContractRow& row,
                                            const ContractWriteCheck& check);

// Removes the contract and all its bindings in one transaction; true when a contract was removed.
// Rule marks stay.
bool semantic_contract_delete(const KnowledgeBase& kb, const std::string& id);

// The contract is looked up first ("contract {} not found", nothing written); then the pair
// (kept with its first bound_at when it exists) and the rule's mark are written in one
// transaction ("bind rule to semantic contract" when the pair cannot be written).
SemanticContractBindingRow semantic_contract_bind_rule(const KnowledgeBase& kb, const std::string& contract_id,
                                                       const std::string& rule_id);
// Removes the pair and clears the rule's mark when it names this contract; true when a pair went.
bool semantic_contract_unbind_rule(const KnowledgeBase& kb, const std::string& contract_id,
                                   const std::string& rule_id);
// Newest bound_at first.
std::vector<SemanticContractBindingRow> semantic_contract_list_bindings(const KnowledgeBase& kb,
                                                                        const std::string& contract_id);
// The binding the rule's mark names when there is one, else the newest binding of the rule.
std::optional<SemanticContractBindingRow> semantic_contract_get_binding_for_rule(const KnowledgeBase& kb,
                                                                                 const std::string& rule_id);

}  // namespace memory
}  // namespace varnoth
