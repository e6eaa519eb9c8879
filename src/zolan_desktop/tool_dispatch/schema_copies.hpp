// Records of a run that would carry a copy of the schema. Every step call carries the schema, so a
// stored record past the store's limit leaves its copy out rather than fail the run.
#pragma once
#include "common/json.hpp"

#include <string>

namespace varnoth {

// The compact text of `value`, without its "schema_json" member when the text with it would be
// longer than the store keeps.
std::string text_leaving_schema_out_to_fit(Json value);

}  // namespace varnoth
