// The one-line texts that stand for a data-quality rule and a data contract when they are
// embedded or compared, and the short label of a pipeline run in the catalog graph.
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"
#include "memory/rows/pipeline_spec_rows.hpp"

#include <string>

namespace varnoth::graph_index {

// "{name} severity={severity} [scope={scope}] [{expectation}] [column={column}]..."
std::string rule_document_text(const memory::DqRuleRow& rule);
// "{name} {dataset_id} [domain={domain}] [purpose] [usage] [limitations]"
std::string contract_document_text(const memory::SemanticContractRow& contract);
// The id itself up to 12 bytes; else its first 10 bytes (fewer when that would split a UTF-8
// character) and "…".
std::string short_run_label(const std::string& run_id);

}  // namespace varnoth::graph_index
