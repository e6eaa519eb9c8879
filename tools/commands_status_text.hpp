// What commands_status prints: with `list_missing`, the names without a handler of either form
// (one a line), then "built <N> of 393".
#pragma once
#include "dispatch/command_registry.hpp"

#include <string>

namespace varnoth {

std::string commands_status_text(const CommandRegistry& registry, bool list_missing);

}  // namespace varnoth
