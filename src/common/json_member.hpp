// Lenient lookup of an object's member, for documents whose shape is checked as they are read.
#pragma once
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace varnoth {

// The member, or null when `object` is not an object or does not hold `key`.
inline const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace varnoth
