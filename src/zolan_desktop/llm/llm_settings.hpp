// The settings page's two operations on the stored LLM settings.
#pragma once
#include "llm/llm_config.hpp"

namespace varnoth {

class LlmState;

inline constexpr const char* kMaskedKey = "********";

// The current settings with a non-empty key shown as "********".
LlmConfig get_llm_config(LlmState& state);

// Keeps the stored key when the new one is "********", brings the budgets and caps into range and
// puts the result in force, then saves it (file and keychain). Throws Error naming what could not
// be saved; the new values stay in force for this run either way.
void update_llm_config(LlmState& state, LlmConfig new_config);

}  // namespace varnoth
