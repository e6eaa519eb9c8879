// What every tool shares: its result shape, the pretty JSON of its answers, its definition for
// tools/list and the reading of its arguments (a wrong type is refused before the tool runs).
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::mcp_server {

inline constexpr const char* kNoKnowledgeBase = "knowledge base not initialized yet";

// {content:[{type:"text", text}], isError}
Json text_result(const std::string& text, bool is_error);
// Two-space JSON; a failure to write it is the internal error "serialize result: ...".
std::string pretty(const Json& value);

// {"type": [type, "null"], "description", "default": null}
Json nullable(const std::string& type, const std::string& description);
Json object_schema(Json properties, Json required);
Json tool(const std::string& name, const std::string& description, Json schema);

// Throws RpcError(-32602, "failed to deserialize parameters: " + detail).
[[noreturn]] void bad_params(const std::string& detail);

// Absent and null are "not given". Throw RpcError(-32602) on a wrong type.
std::optional<std::string> optional_string(const Json& args, const char* key);
std::optional<std::int64_t> optional_int(const Json& args, const char* key);
std::optional<std::uint32_t> optional_u32(const Json& args, const char* key);
std::optional<std::vector<std::string>> optional_strings(const Json& args, const char* key);
std::string required_string(const Json& args, const char* key);

}  // namespace varnoth::mcp_server
