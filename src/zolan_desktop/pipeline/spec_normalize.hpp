// One graph form for both layouts of a pipeline spec: version 2 (nodes and edges) as written,
// version 1 (a list of steps run one after another) converted into it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace varnoth::pipeline {

inline constexpr size_t kMaxSpecNodes = 200;
inline constexpr size_t kMaxSpecEdges = 500;
inline constexpr size_t kMaxSpecSteps = 200;

using Edge = std::pair<std::string, std::string>;

struct NormalizedPipelineSpec {
    Json spec;                          // the version-2 document; the author's key order is kept
    std::vector<std::string> node_ids;  // trimmed, in node order
    std::vector<Edge> edges;            // trimmed ends, in edge order
};

// Throws InvalidInput with the first fault found.
NormalizedPipelineSpec normalize_pipeline_spec(std::string_view spec_text);

// The document's `dag_limits.max_depth` when it is a non-negative integer.
std::optional<int64_t> spec_depth_limit(const Json& spec);

}  // namespace varnoth::pipeline
