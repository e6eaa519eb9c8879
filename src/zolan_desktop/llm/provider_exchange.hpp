// One exchange with the configured model provider (OpenAI-style, Anthropic, Gemini, Ollama) or the
// offline stub of the in-page model, and the small helpers around model replies and errors.
#pragma once
#include "common/json_describe.hpp"
#include "llm/chat_types.hpp"
#include "llm/llm_config.hpp"

#include <string>
#include <string_view>

namespace varnoth {

class LlmState;

// What a model's answer, and the JSON inside its text, may hold: a reply to our prompts is a few
// thousand tokens, far fewer values than this; a tree within it stays under a hundred megabytes.
inline constexpr JsonLimits kModelAnswerLimits{std::size_t{1} << 20};

// One request to config.provider with config.model and config.api_key; no caps, cache, merging,
// fallback or usage row (run_llm_chat adds those). request.attempt is not read. Never throws:
// every failure is the outcome's error, with the key masked for the cloud providers.
LlmOutcome run_llm_chat_single(LlmState& state, const LlmConfig& config, const LlmChatRequest& request);

// Every occurrence of a non-empty `secret` replaced by "********".
std::string sanitize_error(std::string_view text, std::string_view secret);

// Whether an OpenAI model is sent a strict response schema in JSON mode.
bool openai_supports_json_schema(std::string_view model);

// Removes every "additionalProperties" member, at any depth, in place.
void strip_gemini_unsupported_schema_fields(Json& schema);

// One JSON value out of a model reply: the whole trimmed text, else the span from its first "{" to
// its last "}", each within kModelAnswerLimits. Throws InvalidInput("LLM response did not contain
// valid JSON object").
Json parse_llm_json_object(std::string_view reply);

}  // namespace varnoth
