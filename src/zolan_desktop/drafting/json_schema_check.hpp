// Checks a JSON value against a schema in the small subset the tool catalogue uses: "type" (one
// name or a list), "required", "properties", "items", "minimum"/"maximum", "minItems"/"maxItems".
// A property given as {} accepts anything; keys the schema does not name are allowed.
#pragma once
#include "common/json.hpp"

#include <string>
#include <vector>

namespace varnoth {

// Every violation, each naming its path ("$.rows[2]: expected integer"); empty when the value fits.
std::vector<std::string> json_schema_violations(const Json& schema, const Json& value);

}  // namespace varnoth
