// 32-bit floats into JSON: the shortest text that reads back as the same float (0.9f is 0.9, not
// 0.8999999761581421), ".0" when whole, null when not finite.
#pragma once
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace varnoth {

inline Json json_float32(float value) {
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    // The double nearest the float's shortest text prints back as that text.
    return std::strtod(text, nullptr);
}

}  // namespace varnoth
