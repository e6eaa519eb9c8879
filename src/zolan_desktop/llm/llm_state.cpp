/*
 * Builds the run's LLM state from its options and gives provider exchanges their time-outs, CA
 * file, clock and sleep, so that tests can replace them.
 */
#include "llm/llm_state.hpp"

#include "common/http_answer.hpp"
#include "common/time.hpp"
#include "identity/desktop_keychain.hpp"
#include "llm/llm_chat_inflight.hpp"
#include "llm/llm_settings_store.hpp"

#include <thread>

namespace varnoth {

// Members initialise in the header's declaration order: loading `config_` needs `settings_file_`
// and `keychain_`, which in turn read the already moved `options_`. A system clock set before 1970
// yields session number 0.
LlmState::LlmState(LlmStateOptions options)
    : options_(std::move(options)),
      settings_file_(options_.settings_file.empty() ? llm_settings_path() : options_.settings_file),
      keychain_(options_.keychain ? options_.keychain : desktop_keychain()),
      session_id_("varnoth-session-" + std::to_string(std::max<int64_t>(0, time::now_unix_ms()))),
      config_(load_llm_settings(settings_file_, *keychain_)) {}

LlmState::~LlmState() = default;

http::StatusAnswer LlmState::send_chat(http::Request request) const {
    request.timeout = options_.chat_timeout;
    request.connect_timeout = options_.connect_timeout;
    request.ca_file = options_.ca_file;
    return http::send_for_status(request);
}

http::StatusAnswer LlmState::send_probe(http::Request request) const {
    request.timeout = options_.probe_timeout;
    // Connecting may not outlast the whole probe: the defaults give min(10 s, 15 s) = 10 s, a 5 s
    // probe gives 5 s.
    request.connect_timeout = std::min(options_.connect_timeout, options_.probe_timeout);
    request.ca_file = options_.ca_file;
    return http::send_for_status(request);
}

std::chrono::steady_clock::time_point LlmState::now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void LlmState::sleep_for(std::chrono::milliseconds duration) const {
    if (options_.sleep)
        options_.sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

}  // namespace varnoth
