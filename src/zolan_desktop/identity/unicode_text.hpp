// Small text rules the identity inputs share: Unicode white-space trimming, character counts
// (scalar values, not bytes) and a lossy UTF-8 view of raw bytes such as file paths.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace varnoth::text {

bool is_valid_utf8(std::string_view s);

// Removes leading and trailing Unicode White_Space (U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000). The input must be valid UTF-8.
std::string_view trim(std::string_view s);

// Number of Unicode scalar values of valid UTF-8.
size_t char_count(std::string_view s);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Lower-casing of ASCII and Latin-1 capitals; other characters stay as they are. Enough for the
// identifiers it is used on (provider names, connector ids, modes), whose keywords are ASCII.
std::string to_lower(std::string_view s);

}  // namespace varnoth::text
