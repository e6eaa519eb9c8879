// Planning: the levels of nodes that can run together, and the whole road from spec text to a
// plan that a compiler or a run walks.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "pipeline/dag.hpp"
#include "pipeline/spec_normalize.hpp"

namespace varnoth::pipeline {

using Levels = std::vector<std::vector<std::string>>;

// Levels by repeated removal of nodes without incoming edges; the first level in document order.
// nullopt when a cycle leaves nodes unplaced.
std::optional<Levels> compute_parallel_levels(const std::vector<std::string>& node_ids, const std::vector<Edge>& edges);

Json schedule_json(const Levels& levels);

struct PipelinePlan {
    NormalizedPipelineSpec normalized;
    DagValidationReport report;  // always valid; configuration warnings are not in it
    Json schedule;               // {"levels": [[...], ...]}
};

// Throws InvalidInput with the first stage's error.
PipelinePlan plan_pipeline(std::string_view spec_text);

}  // namespace varnoth::pipeline
