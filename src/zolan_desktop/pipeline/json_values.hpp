// Lenient reads of spec members: a member of the wrong type counts as absent.
#pragma once
#include <cstdint>
#include "common/json_optional.hpp"
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/json_member.hpp"

namespace varnoth::pipeline {

// An integer within the signed 64-bit range; fractions, exponents, texts and larger integers are absent.
std::optional<int64_t> as_int64(const Json& value);

// The member's text, or the empty text when it is absent or not a text.
std::string_view text_member(const Json& object, std::string_view key);

// The member's text trimmed of Unicode white space ("" when absent or not a text).
std::string trimmed_member(const Json& object, std::string_view key);

Json parse_json(std::string_view text, const char* error_prefix);

using varnoth::or_null;

}  // namespace varnoth::pipeline
