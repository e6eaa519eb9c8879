// Strict reading of records from JSON, shared by every record family that callers send as JSON
// (schemas, lakehouse table definitions): an object with fields by key (unknown keys ignored,
// required ones checked in field order) or an array of all fields in order. Error texts are the
// ones callers see: "missing field `name`", "duplicate field `name`",
// "invalid type: integer `5`, expected a string".
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::record_reading {

// How a value is named in a reading error: "integer `5`", "string \"x\"", "map".
std::string describe(const Json& v);
[[noreturn]] void invalid_type(const Json& v, std::string_view expected);

std::string read_string(const Json& v);
bool read_bool(const Json& v);
std::optional<std::string> read_optional_string(const Json& v);
uint64_t read_u64(const Json& v);
std::optional<uint64_t> read_optional_u64(const Json& v);  // none for null
std::vector<std::string> read_string_list(const Json& v);
// An array of arrays, each inner array's cells kept as they are (result rows).
std::vector<std::vector<Json>> read_rows(const Json& v);

template <class T>
std::vector<T> read_list(const Json& v) {
    if (!v.is_array()) invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& item : v) out.push_back(T::from_json(item));
    return out;
}

struct RecordShape {
    std::string_view struct_name;
    std::vector<std::string_view> fields;  // in field order
    std::vector<bool> required;
};

// Ordinary parsing keeps the last of a key given twice silently. This parse marks such an object
// (with a member no JSON text can produce), so read_record can refuse it. Text that is not JSON
// fails with the parser's message, and so does one past `limits`.
Json parse_marking_repeated_keys(std::string_view text, JsonLimits limits = {});

// Whether `key` is the mark that parse_marking_repeated_keys adds (readers of free-form maps skip it).
bool is_repeat_mark(std::string_view key);

// Throws "duplicate field `x`" when `object` was marked with a repeat of one of the shape's fields.
void refuse_repeated_fields(const Json& object, const RecordShape& shape);

// Reads the record's fields; `read_field(index, value)` stores one of them.
template <class ReadField>
void read_record(const Json& v, const RecordShape& shape, ReadField read_field) {
    const std::string expected = "struct " + std::string(shape.struct_name);
    const size_t n = shape.fields.size();
    if (v.is_array()) {
        for (size_t i = 0; i < n; ++i) {
            if (i >= v.size())
                throw InvalidInput("invalid length " + std::to_string(i) + ", expected " + expected + " with " +
                                   std::to_string(n) + " elements");
            read_field(i, v[i]);
        }
        if (v.size() > n)
            throw InvalidInput("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        return;
    }
    if (!v.is_object()) invalid_type(v, expected);
    refuse_repeated_fields(v, shape);
    std::vector<bool> seen(n, false);
    for (const auto& [key, value] : v.items()) {
        for (size_t i = 0; i < n; ++i) {
            if (key != shape.fields[i]) continue;
            seen[i] = true;
            read_field(i, value);
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (shape.required[i] && !seen[i])
            throw InvalidInput("missing field `" + std::string(shape.fields[i]) + "`");
}

}  // namespace varnoth::record_reading
