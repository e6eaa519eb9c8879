// Strict reading of one entity, metric or dimension file: unknown, duplicate and missing keys fail,
// scalars stay the text written, an empty value, ~ and null are told apart. Input is bounded
// (size, nesting, no anchors or aliases) since a workspace folder is outside input.
#pragma once
#include "zolan_index/model/semantic_model.hpp"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace varnoth::zolan_index::model {

inline constexpr std::size_t kMaxYamlBytes = 1 << 20;
inline constexpr int kMaxYamlDepth = 32;

// The reader's message with its position ("... at line 3 column 5").
class YamlReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Entity read_entity_yaml(std::string_view text);
Metric read_metric_yaml(std::string_view text);
SemanticDimension read_dimension_yaml(std::string_view text);

}  // namespace varnoth::zolan_index::model
