// The version-2 profile check of a semantic bundle document. Touches no state.
#pragma once
#include "common/json.hpp"

#include <string_view>

namespace varnoth::drafting {

// {"ok", "issues", "version"} for a bundle text; problems are issues, not failures. Text that is
// not JSON throws InvalidInput "invalid bundle json: {reader's message}".
Json validate_semantic_bundle_v2(std::string_view bundle_json);

}  // namespace varnoth::drafting
