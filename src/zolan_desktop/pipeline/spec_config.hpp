// What each node kind must carry: sql and python bodies, SCD references, curated outputs and
// table formats.
#pragma once
#include <string>
#include <vector>

#include "common/json.hpp"

namespace varnoth::pipeline {

// Warnings in order; throws InvalidInput at the first failing node.
std::vector<std::string> validate_pipeline_config(const Json& spec);

}  // namespace varnoth::pipeline
