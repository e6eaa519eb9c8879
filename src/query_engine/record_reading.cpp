/*
 * Turns parsed JSON values into strings, flags, counts, lists and rows, and throws InvalidInput
 * when a value has another type instead of converting it. Finding a key given twice takes two
 * steps: parse_marking_repeated_keys stores an object's repeats inside that object, and
 * refuse_repeated_fields later looks them up against a record's shape. A value parsed in another
 * way carries no mark, so its repeats go unnoticed.
 */
#include "query_engine/record_reading.hpp"

#include "common/json_describe.hpp"

#include <set>

namespace varnoth::record_reading {
namespace {

// The member that marks an object read with repeated keys; JSON text cannot contain this key.
constexpr const char* kRepeatedKeys = "\x01repeated_keys";

}  // namespace

std::string describe(const Json& v) { return describe_json_value(v); }

[[noreturn]] void invalid_type(const Json& v, std::string_view expected) {
    throw InvalidInput("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

std::string read_string(const Json& v) {
    if (!v.is_string()) invalid_type(v, "a string");
    return v.get<std::string>();
}

bool read_bool(const Json& v) {
    if (!v.is_boolean()) invalid_type(v, "a boolean");
    return v.get<bool>();
}

std::optional<std::string> read_optional_string(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return read_string(v);
}

// Accepts what the parser stores as unsigned, such as 5; -1 and 5.0 are refused, and so is a
// signed integer value built in code, even a positive one.
uint64_t read_u64(const Json& v) {
    if (!v.is_number_unsigned()) invalid_type(v, "u64");
    return v.get<uint64_t>();
}

std::optional<uint64_t> read_optional_u64(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return read_u64(v);
}

std::vector<std::string> read_string_list(const Json& v) {
    if (!v.is_array()) invalid_type(v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& item : v) out.push_back(read_string(item));
    return out;
}

std::vector<std::vector<Json>> read_rows(const Json& v) {
    if (!v.is_array()) invalid_type(v, "a sequence");
    std::vector<std::vector<Json>> rows;
    rows.reserve(v.size());
    for (const Json& row : v) {
        if (!row.is_array()) invalid_type(row, "a sequence");
        rows.emplace_back(row.begin(), row.end());
    }
    return rows;
}

Json parse_marking_repeated_keys(std::string_view text, JsonLimits limits) {
    // A stack with one entry per object still open, so a key is compared with its own object's
    // keys: {"a":{"a":1}} holds no repeat.
    std::vector<std::pair<std::set<std::string>, Json>> open_objects;  // keys seen, keys repeated
    auto callback = [&](int, nlohmann::detail::parse_event_t event, Json& parsed) {
        using Event = nlohmann::detail::parse_event_t;
        if (event == Event::object_start) {
            open_objects.emplace_back(std::set<std::string>{}, Json::array());
        } else if (event == Event::key) {
            auto& [seen, repeated] = open_objects.back();
            std::string key = parsed.get<std::string>();
            if (!seen.insert(key).second) repeated.push_back(key);
        } else if (event == Event::object_end) {
            // The object is complete here, so the mark lands in the finished value; popping the
            // entry puts the enclosing object back on top.
            Json repeated = std::move(open_objects.back().second);
            open_objects.pop_back();
            if (!repeated.empty()) parsed[kRepeatedKeys] = std::move(repeated);
        }
        // True keeps the value; false would make the parser drop it.
        return true;
    };
    return parse_json_text(text, callback, limits);
}

bool is_repeat_mark(std::string_view key) { return key == kRepeatedKeys; }

void refuse_repeated_fields(const Json& object, const RecordShape& shape) {
    auto it = object.find(kRepeatedKeys);
    if (it == object.end()) return;
    // A repeat of a key outside the shape passes, as unknown keys do.
    for (const Json& key : *it)
        for (std::string_view field : shape.fields)
            if (key.get<std::string>() == field) throw InvalidInput("duplicate field `" + std::string(field) + "`");
}

}  // namespace varnoth::record_reading
