// A schema's key for what is stored about it (plans, traces, semantic models).
#pragma once
#include <string>
#include <string_view>

namespace varnoth {

// Lower-case hexadecimal SHA-256 of the exact text: no parsing, trimming or reordering first.
std::string schema_signature(std::string_view schema_json);

// The same function under the name other subsystems call.
std::string schema_signature_for_external(std::string_view schema_json);

}  // namespace varnoth
