// The rough numbers of a dry run: a fixed heuristic over node SQL sizes and LIMIT clauses.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "pipeline/dag.hpp"

namespace varnoth::pipeline {

struct DryRunEstimates {
    std::optional<int64_t> duration_ms;
    std::optional<int64_t> rows;
    std::optional<int64_t> bytes;
    std::string confidence = "heuristic";
};

struct DryRunReport {
    DagValidationReport validation;
    DryRunEstimates estimates;
    std::vector<std::string> policy_warnings;
};

Json to_json(const DryRunEstimates& estimates);
Json to_json(const DryRunReport& report);

// `nodes` is the normalized document's `nodes` (anything else counts as no nodes).
DryRunEstimates build_dry_run_estimates(const Json& nodes, uint64_t node_count, uint64_t edge_count);

}  // namespace varnoth::pipeline
