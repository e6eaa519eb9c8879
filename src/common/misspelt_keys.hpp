// Documents that ignore the keys they do not know, but not one that spells a known key another
// way: read as absent, that key's setting would quietly fall back to its default.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <span>
#include <string>
#include <string_view>

namespace varnoth {

// The key's letters and digits, lower-cased: "deny_kinds", "DenyKinds" and "deny-kinds" fold alike.
inline std::string folded_key(std::string_view key) {
    std::string out;
    for (char c : key)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Throws InvalidInput naming the first key of `object` that folds as one of `known` but is not
// written as it is; `skip(key)` passes over keys the reader marks for itself.
template <class Skip>
void refuse_misspelt_keys(const Json& object, std::span<const std::string_view> known, Skip skip) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) {
        if (skip(key)) continue;
        for (std::string_view field : known)
            if (key != field && folded_key(key) == folded_key(field))
                throw InvalidInput("unknown field `" + key + "`: it is spelt `" + std::string(field) + "`");
    }
}

inline void refuse_misspelt_keys(const Json& object, std::span<const std::string_view> known) {
    refuse_misspelt_keys(object, known, [](const std::string&) { return false; });
}

}  // namespace varnoth
