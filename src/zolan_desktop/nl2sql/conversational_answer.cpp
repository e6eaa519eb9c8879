/*
 * Answers a question about the schema in prose with a single model call. The user message holds a
 * bounded schema excerpt followed by the question, and the reply comes back as it is or the call's
 * error is thrown.
 */
#include "nl2sql/conversational_answer.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"
#include "nl2sql/generation_context.hpp"
#include "nl2sql/prompt_texts.hpp"

namespace varnoth {

std::string schema_excerpt(std::string_view schema_json) {
    return std::string(text::utf8_prefix(schema_json, 3000));
}

std::string answer_conversationally(const AppState& app, LlmState& llm, const std::string& question,
                                    const std::string& schema_json) {
    // This handle keeps the knowledge base alive while the call below uses its raw pointer, which
    // is null when none is open.
    const std::shared_ptr<KnowledgeBase> kb = copy_knowledge_base(app);
    const LlmConfig config = llm.config().get();
    LlmChatRequest request;
    request.operation = "conversational_answer";
    request.system_prompt = std::string(prompt_texts::kConversationalPrompt);
    request.messages = {{"user", "Schema:\n" + schema_excerpt(schema_json) + "\n\nQuestion: " + question}};
    request.max_tokens = 512;
    LlmOutcome outcome = run_llm_chat(llm, config, kb.get(), request);
    if (!outcome.ok()) throw Error(outcome.error);
    return *outcome.answer;
}

}  // namespace varnoth
