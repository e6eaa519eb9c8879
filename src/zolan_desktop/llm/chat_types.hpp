// The records every model call speaks: one message of a prompt, the call's request and its outcome.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

// One message of a prompt. The exchange maps the role ("assistant" and "ai" answer, anything
// else asks); the content is sent unchanged.
struct ChatMessage {
    std::string role;
    std::string content;

    // {"role", "content"}
    Json to_json() const;
    // Requires both keys as strings; throws InvalidInput otherwise.
    static ChatMessage from_json(const Json& value);
};

// One model call: what the caller asks for. The system prompt is not a message.
struct LlmChatRequest {
    std::string operation;      // names the call: routing, cache, contract and usage rows
    std::string system_prompt;
    std::vector<ChatMessage> messages;  // oldest first
    uint32_t max_tokens = 1024; // answer-length limit; only Anthropic carries it
    uint32_t attempt = 0;       // caller's retry number; run_llm_chat_single ignores it
    bool json_mode = false;     // asks for a JSON answer
};

// The answer text (possibly empty) or an error message. A model call never throws.
struct LlmOutcome {
    std::optional<std::string> answer;
    std::string error;  // set when answer is empty

    bool ok() const { return answer.has_value(); }
    static LlmOutcome success(std::string text) { return LlmOutcome{std::move(text), {}}; }
    static LlmOutcome failure(std::string message) { return LlmOutcome{std::nullopt, std::move(message)}; }
};

}  // namespace varnoth
