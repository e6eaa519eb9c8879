// SQL generation for the Ask screen: a chat and the schema JSON in, a model reply carrying
// validated read-only SQL in fenced blocks out. At most two model calls (the second carries the
// first reply's validation failure), then the deterministic fallback query.
#pragma once
#include "llm/chat_types.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct AppState;
class LlmState;

struct GenerateSqlInput {
    std::vector<ChatMessage> messages;
    std::string schema_json;
    std::optional<std::string> decomposition_plan;
    std::optional<bool> compact_schema;  // absent: true
    std::optional<std::string> analysis_mode;
};

// The reply, trimmed; throws Error with the model call's error unchanged, or the validation
// failure when not even the fallback query passed.
std::string generate_sql(const AppState& app, LlmState& llm, const GenerateSqlInput& input);

// The first `limit` characters (Unicode scalar values) of the text.
std::string trim_message_content(std::string_view text, size_t limit);
// The last `limit` messages.
std::vector<ChatMessage> trim_message_history(std::vector<ChatMessage> messages, size_t limit);

}  // namespace varnoth
