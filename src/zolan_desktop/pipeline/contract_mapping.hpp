// Column mapping against the columns of a stored contract.
#pragma once
#include "pipeline/column_mapping.hpp"

#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

// The target columns of the contract; "contract {} not found" when there is none.
std::vector<TargetColumn> contract_target_columns(const KnowledgeBase& kb, const std::string& contract_id);

}  // namespace varnoth::pipeline
