/*
 * Reads JSON values leniently, giving an empty result where the type does not fit; parsing is the
 * strict part and turns a syntax error into InvalidInput behind the caller's prefix.
 */
#include "pipeline/json_values.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"

namespace varnoth::pipeline {

std::optional<int64_t> as_int64(const Json& value) {
    // The parser keeps non-negative integers unsigned; those past the signed range do not fit.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        // Compared as unsigned, so 9223372036854775807 still fits and one more is absent.
        if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(v);
        return std::nullopt;
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

std::string_view text_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return {};
    // The view points into the string held by the object, so it must not outlive the object or a
    // change to that member.
    return value->get_ref<const std::string&>();
}

std::string trimmed_member(const Json& object, std::string_view key) {
    return std::string(text::trim(text_member(object, key)));
}

Json parse_json(std::string_view text, const char* error_prefix) {
    try {
        return parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string(error_prefix) + e.what());
    }
}

}  // namespace varnoth::pipeline
