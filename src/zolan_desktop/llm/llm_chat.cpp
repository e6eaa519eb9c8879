#include "llm/llm_chat.hpp"

#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"

namespace varnoth {

LlmOutcome run_llm_chat(LlmState& state, const LlmConfig& config, const KnowledgeBase*, const LlmChatRequest& request) {
    return run_llm_chat_single(state, config, request);
}

LlmOutcome run_narrative_llm_call(LlmState& state, const LlmConfig& config, const std::string& system_prompt,
                                  const std::vector<ChatMessage>& messages, const KnowledgeBase* kb) {
    LlmChatRequest request{"narrative_generate", system_prompt, messages, 1024, 0, false};
    return run_llm_chat(state, config, kb, request);
}

}  // namespace varnoth
