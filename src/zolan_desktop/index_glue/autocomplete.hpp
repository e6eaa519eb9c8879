// Completing a typed prefix to the names the system knows: catalogued datasets, the active
// engine's columns and the semantic-layer manifest. A source that fails is left out.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

struct AppState;

inline constexpr std::uint64_t kDefaultSuggestions = 20;
inline constexpr std::uint64_t kMaxSuggestions = 200;

// No slot is held while the engine is asked for its schema: both handles are copied first.
Json autocomplete_identifiers(const AppState& app, const std::string& workspace_id, const std::string& prefix,
                              std::optional<std::uint64_t> limit);

}  // namespace varnoth
