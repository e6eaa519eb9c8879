// A prose story about a dashboard from the configured model: the caller's widget description and
// direction wrapped into a fixed prompt, one model call, the reply unchanged.
#pragma once
#include <string>

namespace varnoth {
struct AppState;
class LlmState;
}  // namespace varnoth

namespace varnoth::analytics {

extern const char* const kNarrativeSystemPrompt;

// The one user message: "{context block}\n\nDirection: {direction}".
std::string narrative_message(const std::string& widgets_context, const std::string& narrative_prompt);

// No lock is held during the call; a failed call throws Error with the layer's text.
std::string generate_narrative(const AppState& app, LlmState& llm, const std::string& widgets_context,
                               const std::string& narrative_prompt);

}  // namespace varnoth::analytics
