// The settings page's provider checks: the model names a provider offers, the connection test of
// the saved settings and the local-model download button.
#pragma once
#include "llm/llm_config.hpp"

#include <string>
#include <vector>

namespace varnoth {

class LlmState;

// A live list when the provider gives one, a fixed list otherwise; never fails. A key of
// "********" stands for the saved key.
std::vector<std::string> fetch_available_models(LlmState& state, LlmConfig config);

// The success message; throws Error with the failure message (key masked).
std::string test_llm_connection(LlmState& state);

// Nothing is downloaded: always throws Error saying so.
[[noreturn]] void download_local_model(const std::string& model);

}  // namespace varnoth
