// The schema JSON the outcome builders draft from: an object with a "tables" array.
#pragma once
#include "common/json.hpp"

#include <string_view>

namespace varnoth::drafting {

// The parsed schema; its "tables" is an array. Throws InvalidInput with "invalid schema_json: {}"
// or "schema_json has no tables array".
Json parse_schema_with_tables(std::string_view schema_json);

}  // namespace varnoth::drafting
