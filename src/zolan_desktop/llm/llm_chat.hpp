// The one entry point of the back end's model calls: caps, budgets, the prompt cache, merging of
// identical calls in flight, the model chain and the usage log, around one provider exchange per
// model tried.
#pragma once
#include "llm/chat_types.hpp"
#include "llm/llm_config.hpp"

#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;
class LlmState;

// `config` is the caller's copy of the settings (copied under the settings lock, which is not
// held here). `kb` may be null: then there is no prompt cache, no daily-spend check and no usage
// row. Blocks the calling thread until the outcome; never throws.
LlmOutcome run_llm_chat(LlmState& state, const LlmConfig& config, const KnowledgeBase* kb,
                        const LlmChatRequest& request);

// run_llm_chat for drift guides and dashboard narratives: operation "narrative_generate",
// max_tokens 1024, attempt 0, no JSON mode.
LlmOutcome run_narrative_llm_call(LlmState& state, const LlmConfig& config, const std::string& system_prompt,
                                  const std::vector<ChatMessage>& messages, const KnowledgeBase* kb);

}  // namespace varnoth
