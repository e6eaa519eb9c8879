// What a run keeps of the texts its tools, models and peers hand it: each within the store's
// limit, so a large result completes its step and a long error is the step's own failure, never
// the store's refusal of it.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

// An error as a step, its run and their events keep it: its first 32 KiB, which stay within the
// limit even as JSON text with every byte escaped.
std::string kept_error_text(std::string_view error);

// A value's text within the store's limit: as it is when it fits, else with the last elements of
// its heaviest arrays left out (a result's last rows first) and, for an object,
// "truncated_for_size": true. Nothing when no array is left to shorten: texts and members are
// never cut, since a later step runs a SQL text or reads a key as it stands.
std::optional<std::string> kept_json_text(const Json& value);
// The same for a step's output text; nothing as well for one that is not JSON.
std::optional<std::string> kept_output_text(const std::string& text);

// "Step output is {} bytes, more than the 262144 bytes a step keeps".
std::string output_too_large(std::size_t bytes);

}  // namespace varnoth
