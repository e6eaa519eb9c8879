// ASCII white space (space, tab, LF, VT, FF, CR) for SQL text, URIs, header parameters and key
// material, where a no-break or other Unicode space is content rather than padding. Text typed by
// a person is trimmed with text::trim (unicode_text.hpp) instead.
#pragma once
#include <string_view>

namespace varnoth::text {

inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

inline std::string_view trim_ascii_space(std::string_view text) {
    const size_t first = text.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1);
}

}  // namespace varnoth::text
