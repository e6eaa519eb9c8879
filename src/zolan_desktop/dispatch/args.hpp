// The page's argument object for one command, read key by key. Keys are the camelCase names the
// command declares; a failed read throws ArgsError with the text the page receives:
//   invalid args `{key}` for command `{command}`: {detail}
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "common/json_describe.hpp"  // describe_json_value, used with Args::fail

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnoth {

class ArgsError : public Error {
public:
    using Error::Error;
};

class Args {
public:
    // `bytes_payload`: the shell delivered raw bytes instead of a JSON object. `payload_text` is
    // the text `payload` was parsed from; record arguments look there for keys given twice,
    // which the parsed object no longer shows.
    Args(std::string_view command, Json payload, bool bytes_payload = false, std::string payload_text = {});
    // The payload text was not JSON: every key read fails with `description` ("expected value at
    // line 1 column 1"), as an undecodable argument does.
    static Args unreadable(std::string_view command, std::string description);

    // A required key: absent (or null) fails with "command {} missing required key {}".
    template <class T>
    T required(std::string_view key) const {
        const Json* v = lookup(key);
        if (!v || v->is_null()) fail(key, "command " + command_ + " missing required key " + std::string(key));
        return convert<T>(key, *v);
    }

    // An optional key: absent or null gives nullopt.
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json* v = lookup(key);
        if (!v || v->is_null()) return std::nullopt;
        return convert<T>(key, *v);
    }

    const std::string& command() const { return command_; }
    // The keys the handler has asked for so far, in order (the robustness checks learn them here).
    const std::vector<std::string>& keys_read() const { return keys_read_; }
    const Json& payload() const { return payload_; }

    [[noreturn]] void fail(std::string_view key, const std::string& detail) const;

private:
    const Json* lookup(std::string_view key) const;
    [[noreturn]] void type_error(std::string_view key, const Json& v, std::string_view expected) const;

    template <class T>
    T convert(std::string_view key, const Json& v) const;
    // The first key given twice inside one object of the argument `key`, if any.
    std::optional<std::string> duplicated_key_in(std::string_view key) const;

    std::string command_;
    Json payload_;
    std::string payload_text_;
    bool bytes_payload_;
    std::string payload_error_;
    mutable std::vector<std::string> keys_read_;
};

// Conversions with serde-like messages: "invalid type: integer `5`, expected a string".
template <class T>
T Args::convert(std::string_view key, const Json& v) const {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) type_error(key, v, "a string");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) type_error(key, v, "a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) type_error(key, v, "f64");
        return v.get<T>();
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        const char* expected = sizeof(T) == 8 ? "u64" : sizeof(T) == 4 ? "u32" : sizeof(T) == 2 ? "u16" : "u8";
        if (!v.is_number_integer()) type_error(key, v, expected);
        // A negative integer is the right type with a value out of range.
        if (!v.is_number_unsigned() && v.get<int64_t>() < 0)
            fail(key, "invalid value: integer `" + std::to_string(v.get<int64_t>()) + "`, expected " + expected);
        uint64_t u = v.get<uint64_t>();
        if (u > std::numeric_limits<T>::max())
            fail(key, "invalid value: integer `" + std::to_string(u) + "`, expected " + expected);
        return static_cast<T>(u);
    } else if constexpr (std::is_integral_v<T>) {
        if (!v.is_number_integer()) type_error(key, v, sizeof(T) == 8 ? "i64" : "i32");
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            fail(key, "invalid value: integer `" + std::to_string(v.get<uint64_t>()) + "`, expected " +
                          (sizeof(T) == 8 ? "i64" : "i32"));
        int64_t i = v.get<int64_t>();
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
            fail(key, "invalid value: integer `" + std::to_string(i) + "`, expected " +
                          (sizeof(T) == 4 ? "i32" : sizeof(T) == 2 ? "i16" : "i8"));
        return static_cast<T>(i);
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else {
        // Records: T provides `static T from_json(const Json&)` that throws std::exception with a
        // decoder message on mismatch. A key given twice is refused before the record is read.
        if (auto duplicate = duplicated_key_in(key)) fail(key, "duplicate field `" + *duplicate + "`");
        try {
            return T::from_json(v);
        } catch (const ArgsError&) {
            throw;
        } catch (const std::exception& e) {
            fail(key, e.what());
        }
    }
}

}  // namespace varnoth
