// The graph of a pipeline's node ids and its verdict: known edge ends, no cycle, bounded depth.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/json.hpp"
#include "pipeline/spec_normalize.hpp"

namespace varnoth::pipeline {

inline constexpr int64_t kDefaultDepthLimit = 64;
inline constexpr int64_t kMaxDepthLimit = 256;

struct DagGraph {
    // Listed ids first, in list order, then ids named only by edges: walks over the graph are
    // the same on every build.
    std::vector<std::string> order;
    std::unordered_set<std::string> nodes;
    std::unordered_map<std::string, std::vector<std::string>> adjacency;  // successors in edge order
    std::unordered_map<std::string, size_t> in_degree;

    static DagGraph from_edges(const std::vector<std::string>& node_ids, const std::vector<Edge>& edges);
};

struct DagValidationReport {
    bool valid = true;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    uint64_t node_count = 0;
    uint64_t edge_count = 0;
    uint64_t max_depth = 0;
    uint64_t level_count = 0;
};

Json to_json(const DagValidationReport& report);

// Never fails: every finding is in the report. `limit` absent means 64; above 256 counts as 256.
DagValidationReport validate_dag(const std::vector<std::string>& node_ids, const std::vector<Edge>& edges,
                                 std::optional<int64_t> limit);

// Normalizes the spec text, validates its graph with the document's depth limit and appends the
// node configuration warnings. Throws InvalidInput with a normalization or configuration error.
DagValidationReport validate_pipeline_dag(std::string_view spec_text);

}  // namespace varnoth::pipeline
