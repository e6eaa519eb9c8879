// Lenient lookup of an object's member, for documents whose shape is checked as they are read.
#pragma once
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

// The member, or null when `object` is not an object or does not hold `key`.
inline const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The member's text; empty when it is missing or not a string, or `object` is not an object.
inline std::string member_text(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The member's text; nothing when it is missing or not a string, or `object` is not an object.
inline std::optional<std::string> optional_member_text(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace varnoth
