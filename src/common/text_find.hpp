// Whether a text holds any of a few fixed needles, as keyword and error-text checks ask it.
#pragma once
#include <initializer_list>
#include <string_view>

namespace varnoth::text {

inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles)
        if (text.find(needle) != std::string_view::npos) return true;
    return false;
}

}  // namespace varnoth::text
