/*
 * Looks up a stored contract by id and hands its JSON document to extract_target_columns; an
 * unknown id throws InvalidInput, unlike an unreadable document.
 */
#include "pipeline/contract_mapping.hpp"

#include "common/error.hpp"
#include "memory/semantic_contract_store.hpp"

namespace varnoth::pipeline {

std::vector<TargetColumn> contract_target_columns(const KnowledgeBase& kb, const std::string& contract_id) {
    auto contract = memory::semantic_contract_get(kb, contract_id);
    if (!contract) throw InvalidInput("contract " + contract_id + " not found");
    return extract_target_columns(contract->odcs_json);
}

}  // namespace varnoth::pipeline
