// Prose answers about the connected schema, for descriptive questions that need no SQL.
#pragma once
#include <string>
#include <string_view>

namespace varnoth {

struct AppState;
class LlmState;

// The schema's first 3,000 bytes, cut back to a whole character.
std::string schema_excerpt(std::string_view schema_json);

// The model's reply unchanged; throws Error with the model call's error.
std::string answer_conversationally(const AppState& app, LlmState& llm, const std::string& question,
                                    const std::string& schema_json);

}  // namespace varnoth
