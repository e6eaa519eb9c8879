// The structured-output contracts: one JSON Schema per operation whose reply must be one JSON
// object of a fixed shape. Providers that accept a response schema are sent it (provider_exchange).
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string_view>

namespace varnoth {

// A fresh contract owned by the caller, or nothing when the operation (compared byte for byte)
// has none.
std::optional<Json> structured_output_contract_schema(std::string_view operation);

}  // namespace varnoth
