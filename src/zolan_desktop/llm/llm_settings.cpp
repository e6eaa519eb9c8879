/*
 * Hands out the settings with the key masked, and takes edited ones back through clamping,
 * replacement in memory and saving. The save mutex is taken before the settings lock and held
 * through the slow writes, while the settings lock covers only the swap.
 */
#include "llm/llm_settings.hpp"

#include "llm/llm_settings_store.hpp"
#include "llm/llm_state.hpp"
#include "llm/routing.hpp"

namespace varnoth {

LlmConfig get_llm_config(LlmState& state) {
    LlmConfig copy = state.config().get();
    if (!copy.api_key.empty()) copy.api_key = kMaskedKey;
    return copy;
}

void update_llm_config(LlmState& state, LlmConfig new_config) {
    new_config.daily_budget_usd = clamp_daily_budget(new_config.daily_budget_usd);
    new_config.budget_alert_threshold = clamp_alert_threshold(new_config.budget_alert_threshold);
    new_config.per_query_max_tokens = clamp_per_query_max_tokens(new_config.per_query_max_tokens);
    new_config.per_session_max_calls = clamp_per_session_max_calls(new_config.per_session_max_calls);
    // Saves run one at a time, so the file and the keychain always end with the last save's values.
    std::lock_guard save(state.save_mutex());
    KeyChange key{.unchanged = new_config.api_key == kMaskedKey};
    // Done under one lock so that no reader sees the mask as the key. The old key must be copied
    // before `stored` is overwritten.
    state.config().with([&](LlmConfig& stored) {
        key.previous_key = stored.api_key;
        if (key.unchanged) new_config.api_key = stored.api_key;
        stored = new_config;
    });
    save_llm_settings(state.settings_file(), state.keychain(), new_config, key);
}

}  // namespace varnoth
