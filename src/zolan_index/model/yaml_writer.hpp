// YAML text of one entity or metric file: every key in declared order, an absent optional text
// as null, an empty list as [], and any text that a reader could take for a null, a boolean or
// a number quoted, so the file reads back as the same document.
#pragma once
#include "zolan_index/model/semantic_model.hpp"

#include <string>

namespace varnoth::zolan_index::model {

// Throws Error when the emitter refuses the document (for example text that is not UTF-8).
std::string to_yaml(const Entity& entity);
std::string to_yaml(const Metric& metric);

}  // namespace varnoth::zolan_index::model
