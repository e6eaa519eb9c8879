/*
 * Holds the helpers the tools build on, in two groups. One shapes output: the result object, its
 * JSON text and the schema pieces of a tool definition. The other reads arguments by key, where
 * absent and null both give nullopt and a wrong type ends in bad_params, which throws RpcError and
 * does not return. The readers therefore need no return after that call.
 */
#include "mcp_server/tool_support.hpp"

#include "mcp_server/mcp_tools.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace varnoth::mcp_server {

Json text_result(const std::string& text, bool is_error) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = text;
    Json out = Json::object();
    out["content"] = Json::array({item});
    out["isError"] = is_error;
    return out;
}

std::string pretty(const Json& value) {
    try {
        // The replace handler swaps invalid UTF-8 for the replacement character, where the default
        // one would throw, so one bad byte in a stored name does not lose the whole answer.
        // Non-ASCII text is written as it is, not escaped.
        return value.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
        throw RpcError(kInternalError, std::string("serialize result: ") + e.what());
    }
}

void bad_params(const std::string& detail) {
    throw RpcError(kInvalidParams, "failed to deserialize parameters: " + detail);
}

Json nullable(const std::string& type, const std::string& description) {
    Json p = Json::object();
    p["type"] = Json::array({type, "null"});
    p["description"] = description;
    p["default"] = nullptr;
    return p;
}

Json object_schema(Json properties, Json required) {
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = std::move(properties);
    // An empty list is left out, so a tool without mandatory arguments has no "required" key at
    // all.
    if (!required.empty()) s["required"] = std::move(required);
    return s;
}

Json tool(const std::string& name, const std::string& description, Json schema) {
    Json t = Json::object();
    t["name"] = name;
    t["description"] = description;
    t["inputSchema"] = std::move(schema);
    return t;
}

// Optional fields admit null; a wrong type is refused before the tool runs.
std::optional<std::string> optional_string(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) bad_params(std::string("invalid type for `") + key + "`, expected a string");
    return it->get<std::string>();
}

std::optional<std::int64_t> optional_int(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    // Unsigned first: every integer is also is_number_integer, and a large one would wrap.
    if (it->is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
    // Negative integers get here. A fraction such as 2.5, or 3.0, is a float in the parsed JSON
    // and falls through to the refusal.
    if (it->is_number_integer()) return it->get<std::int64_t>();
    bad_params(std::string("invalid type for `") + key + "`, expected i64");
}

std::optional<std::uint32_t> optional_u32(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    constexpr std::uint64_t top = std::numeric_limits<std::uint32_t>::max();
    // Unlike optional_int, a value too large is refused, not capped: 4294967295 passes, 4294967296
    // does not.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= top) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
    // Parsed non-negative integers are stored as unsigned, so this branch serves values built in
    // code from signed integers. The sign is tested before the cast, since -1 would turn into a
    // huge unsigned number.
    if (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0 &&
        static_cast<std::uint64_t>(it->get<std::int64_t>()) <= top)
        return static_cast<std::uint32_t>(it->get<std::int64_t>());
    bad_params(std::string("invalid value for `") + key + "`: " + it->dump() + ", expected u32");
}

std::optional<std::vector<std::string>> optional_strings(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    std::vector<std::string> out;
    if (it->is_array()) {
        for (const Json& item : *it) {
            if (!item.is_string()) break;
            out.push_back(item.get<std::string>());
        }
        // A non-string item stops the loop early and leaves out shorter than the array: ["a", 1,
        // "b"] gives 1 against 3 and is refused. An empty array matches at 0 and returns an empty
        // list, which is not the same as nullopt.
        if (out.size() == it->size()) return out;
    }
    bad_params(std::string("invalid type for `") + key + "`, expected a sequence of strings");
}

std::string required_string(const Json& args, const char* key) {
    auto value = optional_string(args, key);
    // An explicit null is reported as missing too, while an empty string counts as given.
    if (!value) bad_params(std::string("missing field `") + key + "`");
    return *value;
}

}  // namespace varnoth::mcp_server
