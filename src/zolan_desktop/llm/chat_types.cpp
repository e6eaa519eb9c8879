/*
 * Converts a chat message to JSON and back, checking the shape strictly on the way in.
 */
#include "llm/chat_types.hpp"

#include "common/error.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

Json ChatMessage::to_json() const { return Json{{"role", role}, {"content", content}}; }

ChatMessage ChatMessage::from_json(const Json& value) {
    if (!value.is_object()) throw InvalidInput("a chat message must be an object");
    auto text = [&](const char* key) {
        auto it = value.find(key);
        if (it == value.end()) throw InvalidInput(std::string("missing field `") + key + "`");
        if (!it->is_string()) throw InvalidInput(std::string("field `") + key + "` must be a string");
        return it->get<std::string>();
    };
    // Braced initializers run left to right, so when both keys are missing the error names `role`.
    // Extra keys are ignored.
    return ChatMessage{text("role"), text("content")};
}

}  // namespace varnoth
