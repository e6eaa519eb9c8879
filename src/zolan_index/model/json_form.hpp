// The JSON form of the records (every key in declared order, an absent optional text as null)
// and their canonical bytes: the same object with every member sorted by key, no whitespace.
#pragma once
#include "zolan_index/model/semantic_model.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoth::zolan_index::model {

nlohmann::ordered_json to_json(const Entity& entity);
nlohmann::ordered_json to_json(const Metric& metric);
nlohmann::ordered_json to_json(const SemanticDimension& dimension);

// Throws IndexError (canonical serialization) for text that is not UTF-8.
std::string canonical_bytes(const Entity& entity);
std::string canonical_bytes(const Metric& metric);
std::string canonical_bytes(const SemanticDimension& dimension);

}  // namespace varnoth::zolan_index::model
