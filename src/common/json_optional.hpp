// An optional value as JSON: the value, or null when absent.
#pragma once
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace varnoth {

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace varnoth
