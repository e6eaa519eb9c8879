#include "llm/provider_exchange.hpp"

#include "llm/llm_state.hpp"

namespace varnoth {

LlmOutcome run_llm_chat_single(LlmState&, const LlmConfig&, const LlmChatRequest&) {
    return LlmOutcome::failure("Unknown provider");
}

}  // namespace varnoth
