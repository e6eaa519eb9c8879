// The graph index compares table and column names with the shared ASCII-only case folding.
#pragma once
#include "common/ascii_case.hpp"

namespace varnoth::graph_index {

using text::ascii_lower;
using text::equals_ignoring_ascii_case;

}  // namespace varnoth::graph_index
