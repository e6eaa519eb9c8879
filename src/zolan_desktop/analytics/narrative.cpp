/*
 * Combines a dashboard description and an optional direction into one user message, sends it with
 * a fixed system prompt in a single model call, and returns the answer text or throws.
 */
#include "analytics/narrative.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"

namespace varnoth::analytics {

const char* const kNarrativeSystemPrompt =
    "You are a data storytelling assistant. You write clear, insightful narratives that explain dashboard data to "
    "business audiences. Write in plain prose (2-4 paragraphs). Lead with the most important finding. Reference "
    "specific metrics and trends from the widgets. Avoid generic filler. Do not use markdown headers or bullet "
    "lists \u2014 write flowing paragraphs. When the user gives a direction, follow it closely while staying "
    "grounded in the data context.";

std::string narrative_message(const std::string& widgets_context, const std::string& narrative_prompt) {
    // Trimming only decides whether there is any context; a non-blank description is passed on
    // with its own spacing. The direction below is sent trimmed.
    const std::string context = text::trim(widgets_context).empty() ? std::string("No dashboard widgets loaded.")
                                                                     : "Dashboard widgets:\n" + widgets_context;
    // This is a view into `narrative_prompt`, valid because the argument outlives the function;
    // the text is copied when the message is built.
    const std::string_view direction = text::trim(narrative_prompt);
    return context + "\n\nDirection: " +
           (direction.empty()
                ? std::string("Write a concise data narrative that highlights the key findings and trends across these charts.")
                : std::string(direction));
}

std::string generate_narrative(const AppState& app, LlmState& llm, const std::string& widgets_context,
                               const std::string& narrative_prompt) {
    // No knowledge base is no failure: the call then runs without cache or usage log.
    const KnowledgeBaseRef kb = app.knowledge_base ? app.knowledge_base->get() : nullptr;
    // A local copy, so the whole call works with one set of settings.
    const LlmConfig config = llm.config().get();
    LlmOutcome outcome = run_narrative_llm_call(llm, config, kNarrativeSystemPrompt,
                                                {{"user", narrative_message(widgets_context, narrative_prompt)}}, kb.get());
    // The check has to come before the dereference below, because `answer` is read without a test
    // of its own.
    if (!outcome.ok()) throw Error(outcome.error);
    return *outcome.answer;
}

}  // namespace varnoth::analytics
