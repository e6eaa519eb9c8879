#include "payloads.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

namespace varnoth::robustness {
namespace {

constexpr size_t kDeep = 100'000;
constexpr size_t kLongString = 300'000;
// Stands where the deeply nested value goes: too deep to build as a value cheaply, it is spliced
// into the text.
constexpr const char* kDeepMarker = "\x01" "deep" "\x01";

std::string deep_array() { return std::string(kDeep, '[') + std::string(kDeep, ']'); }

std::string deep_object() {
    std::string text;
    text.reserve(kDeep * 6 + 4);
    for (size_t i = 0; i < kDeep; ++i) text += "{\"a\":";
    text += "1";
    text.append(kDeep, '}');
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string string_for(const std::string& key, const ValidStrings& strings) {
    const std::string name = lower(key);
    for (const char* secret : {"password", "secret", "token", "apikey", "api_key", "privatekey", "credential"})
        if (name.find(secret) != std::string::npos) return strings.secret;
    // runId, run_id, left_run_id; jobId.
    std::string letters = name;
    std::erase(letters, '_');
    if (letters.ends_with("runid")) return strings.run_id;
    if (letters.ends_with("jobid") && !strings.job_id.empty()) return strings.job_id;
    if (name.find("workspace") != std::string::npos) return strings.workspace_id;
    if (name.find("profile") != std::string::npos || name.find("connection") != std::string::npos)
        return strings.profile_key;
    if (name.find("target") != std::string::npos) return strings.run_target_key;
    return "robustness";
}

// A value of the type a decoder said it expected, or nullopt for a type we cannot make.
std::optional<Json> value_for(const std::string& expected, const std::string& key, const ValidStrings& strings) {
    if (expected.starts_with("a string") || expected.starts_with("string")) return Json(string_for(key, strings));
    if (expected.starts_with("a boolean")) return Json(false);
    if (expected.starts_with("f64") || expected.starts_with("f32")) return Json(1.5);
    for (const char* integer : {"u64", "u32", "u16", "u8", "i64", "i32", "i16", "i8", "usize", "isize", "integer"})
        if (expected.starts_with(integer)) return Json(1);
    if (expected.find("sequence") != std::string::npos || expected.find("array") != std::string::npos ||
        expected.find("list") != std::string::npos)
        return Json::array();
    if (expected.find("map") != std::string::npos || expected.starts_with("struct") ||
        expected.find("object") != std::string::npos)
        return Json::object();
    return std::nullopt;
}

struct DecodeError {
    std::string key;
    std::string detail;
};

std::optional<DecodeError> decode_error(const std::string& command, const std::string& text) {
    const std::string head = "invalid args `";
    const std::string middle = "` for command `" + command + "`: ";
    if (!text.starts_with(head)) return std::nullopt;
    auto end = text.find(middle, head.size());
    if (end == std::string::npos) return std::nullopt;
    return DecodeError{text.substr(head.size(), end - head.size()), text.substr(end + middle.size())};
}

// "… expected u32" → "u32"; the decoders put the expected type last.
std::optional<std::string> expected_type(const std::string& detail) {
    auto at = detail.rfind(", expected ");
    if (!detail.starts_with("invalid type: ") && !detail.starts_with("invalid value: ")) return std::nullopt;
    if (at == std::string::npos) return std::nullopt;
    return detail.substr(at + 11);
}

std::optional<std::string> backticked_after(const std::string& detail, const std::string& prefix) {
    if (!detail.starts_with(prefix)) return std::nullopt;
    auto end = detail.find('`', prefix.size());
    if (end == std::string::npos) return std::nullopt;
    return detail.substr(prefix.size(), end - prefix.size());
}

void add_key(std::vector<std::string>& keys, const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

std::string preview(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.size() > 60 ? text.substr(0, 60) + "…" : text;
}

struct Hostile {
    const char* label;
    Json value;
};

std::vector<Hostile> hostile_values() {
    return {
        {"null", nullptr},
        {"a boolean", true},
        {"-1", -1},
        {"the least 64-bit integer", std::numeric_limits<int64_t>::min()},
        {"the greatest 64-bit unsigned integer", std::numeric_limits<uint64_t>::max()},
        {"1e308", 1e308},
        {"a fraction", 0.5},
        {"an empty string", ""},
        {"a 300000-character string", std::string(kLongString, 'a')},
        {"a string with a NUL byte", std::string("a\0b", 3)},
        // Climbs out of the working directory into the bench folder only: a command that writes where it
        // is told must never reach a file of the machine running the tests.
        {"a path climbing out with ..", "../escaped/../escaped/passwd"},
        {"SQL text", "x'); DROP TABLE workspaces; --"},
        {"an object", Json({{"a", "b"}})},
        {"an array", Json::array({1, "x"})},
        {"a 100000-deep nesting", kDeepMarker},
        {"a string holding 100000-deep JSON", deep_array()},
        {"a string of truncated JSON", "{\"a\":"},
        {"a string of JSON with a number beyond the double range", "[1e999]"},
    };
}

// The payload text with the deep marker, if any, replaced by the nested text.
std::string render(const Json& payload) {
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string marker = Json(kDeepMarker).dump();
    auto at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), deep_array());
    return text;
}

}  // namespace

std::vector<Call> blind_calls() {
    std::vector<Call> calls = {
        {"payload {}", "{}"},
        {"an empty payload", ""},
        {"payload null", "null"},
        {"payload []", "[]"},
        {"a string payload", "\"text\""},
        {"payload {", "{"},
        {"a truncated payload", "{\"a\":"},
        {"payload not json", "not json"},
        {"a payload with a trailing comma", "{\"a\":1,}"},
        {"a payload with invalid UTF-8", "{\"a\":\"\xff\xfe\"}"},
        {"a number beyond the double range", "{\"a\":1e999}"},
        {"a bare number beyond the double range", "-1e999"},
        {"a 100000-deep array", deep_array()},
        {"a 100000-deep object", deep_object()},
        {"a bytes payload", "\x00\x01\x02", true},
    };
    return calls;
}

LearnedArgs learn_args(const std::string& command, const ValidStrings& strings, const Probe& probe) {
    LearnedArgs learned;
    std::set<std::string> tried;
    std::map<std::string, std::string> last_field;  // the record field added last, per key
    for (int round = 0; round < 24; ++round) {
        const std::string dumped = learned.valid.dump();
        if (!tried.insert(dumped).second) break;
        auto [rejection, keys] = probe(learned.valid);
        for (const auto& key : keys) add_key(learned.keys, key);
        if (!rejection) break;
        auto error = decode_error(command, *rejection);
        if (!error) break;
        const std::string& key = error->key;
        add_key(learned.keys, key);
        Json& slot = learned.valid[key];
        if (error->detail == "command " + command + " missing required key " + key) {
            slot = string_for(key, strings);
        } else if (auto field = backticked_after(error->detail, "missing field `")) {
            if (!slot.is_object()) slot = Json::object();
            slot[*field] = string_for(*field, strings);
            add_key(learned.fields[key], *field);
            last_field[key] = *field;
        } else if (auto expected = expected_type(error->detail)) {
            // Inside a record the decoder does not name the field: it is the one added last.
            auto field = last_field.find(key);
            bool in_record = field != last_field.end() && slot.is_object();
            auto value = value_for(*expected, in_record ? field->second : key, strings);
            if (!value) break;
            (in_record ? slot[field->second] : slot) = *value;
        } else {
            break;
        }
    }
    return learned;
}

std::vector<Call> keyed_calls(const LearnedArgs& learned) {
    std::vector<Call> calls;
    calls.push_back({"learned arguments " + preview(learned.valid), render(learned.valid)});
    const auto values = hostile_values();
    for (const auto& key : learned.keys) {
        for (const auto& hostile : values) {
            Json payload = learned.valid;
            payload[key] = hostile.value;
            calls.push_back({"key `" + key + "` = " + hostile.label, render(payload)});
        }
        auto fields = learned.fields.find(key);
        auto record = learned.valid.find(key);
        if (fields == learned.fields.end() || record == learned.valid.end() || !record->is_object()) continue;
        for (const auto& field : fields->second)
            for (const auto& hostile : values) {
                Json payload = learned.valid;
                payload[key][field] = hostile.value;
                calls.push_back({"field `" + key + "." + field + "` = " + hostile.label, render(payload)});
            }
    }
    return calls;
}

}  // namespace varnoth::robustness
