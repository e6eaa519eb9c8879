/*
 * Holds the checks and readers the tools share. Engine access is a chain, require_call_engine over
 * call_engine over call_binding, so a call without a binding fails with the same message in each;
 * the input readers report absence as an empty optional, which required_string turns into a
 * ToolFailure.
 */
#include "tool_dispatch/tool_call.hpp"

#include "common/json_member.hpp"
#include "sessions/bound_engine.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace varnoth {

Json tool_record(const std::string& tool, Json summary, double confidence, const std::string& rationale) {
    Json record = Json::object();
    record["tool"] = tool;
    record["summary"] = std::move(summary);
    record["confidence"] = confidence;
    record["rationale"] = rationale;
    return record;
}

const BoundEngine& call_binding(const ToolCall& call) {
    if (!call.engine) throw ToolFailure(call.tool_name + ": the call names no engine for its SQL");
    return *call.engine;
}

std::shared_ptr<QueryEngine> call_engine(const ToolCall& call) { return call_binding(call).engine(); }

// The engine is dropped at once and only the throw matters, so a tool that needs the engine later
// must call call_engine again.
void require_call_engine(const ToolCall& call) { call_engine(call); }

std::optional<std::string> input_string(const Json& input, const char* key) {
    return optional_member_text(input, key);
}

std::optional<int64_t> input_integer(const Json& input, const char* key) {
    if (!input.is_object()) return std::nullopt;
    auto it = input.find(key);
    if (it == input.end()) return std::nullopt;
    // Above the signed 64-bit range the value would wrap negative: it counts as absent.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    // This test is true for unsigned values too, so 42 and -42 both pass, while 42.0 is a float
    // and counts as absent.
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

std::optional<Json> input_value(const Json& input, const char* key) {
    if (!input.is_object()) return std::nullopt;
    auto it = input.find(key);
    if (it == input.end()) return std::nullopt;
    return *it;
}

std::string required_string(const Json& input, const std::string& tool, const char* key) {
    auto value = input_string(input, key);
    if (!value) throw ToolFailure(tool + " requires " + key);
    return *value;
}

int64_t sample_rows_hint(const Json& input) {
    // Absent gives 500, 3 gives 10 and 60000 gives 50000. The explicit int64_t lets the int
    // literals share a type with the value.
    return std::clamp<int64_t>(input_integer(input, "sample_rows").value_or(500), 10, 50000);
}

}  // namespace varnoth
