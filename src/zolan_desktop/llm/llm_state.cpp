#include "llm/llm_state.hpp"

#include "common/time.hpp"

namespace varnoth {

LlmState::LlmState() : LlmState(llm_settings_path()) {}

LlmState::LlmState(const std::filesystem::path& settings_file)
    : session_id_("varnoth-session-" + std::to_string(time::now_unix_ms())),
      config_(load_llm_config(settings_file)) {}

}  // namespace varnoth
