// The LLM settings record and its per-user settings file ~/.varnoth_llm.json.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

// Always read, copied and written whole. JSON keys are the field names, in this order.
struct LlmConfig {
    std::string provider = "ollama";
    std::string base_url = "http://127.0.0.1:11434";
    std::string model = "llama3";
    std::string api_key;  // empty: no key. Never logged.
    std::optional<std::string> planner_model;
    double daily_budget_usd = 10.0;
    double budget_alert_threshold = 0.8;
    uint32_t per_query_max_tokens = 16000;
    uint32_t per_session_max_calls = 100;
    bool enforce_budget_hard_limit = false;
    bool enable_prompt_cache = true;
    uint32_t prompt_cache_ttl_seconds = 300;
    bool enable_context_reuse = true;
    uint32_t context_reuse_ttl_seconds = 1800;
    uint32_t context_reuse_max_messages = 12;

    // Reads a parsed object: the first four keys are required, the rest default; unknown keys are
    // ignored. Throws InvalidInput with a decoder message ("missing field `model`").
    static LlmConfig from_json(const Json& value);
    // Reads JSON text; additionally rejects a key given twice and anything but blanks after it.
    static LlmConfig parse(std::string_view text);

    // All 15 keys in order; planner_model as null when absent.
    Json to_json() const;
    // The settings-file form: pretty-printed with two spaces, no trailing line break.
    std::string to_settings_text() const;
};

// Where the settings file lives for the given HOME / USERPROFILE values (nullopt: unset):
// "{HOME}/.varnoth_llm.json", else "{USERPROFILE}/.varnoth_llm.json", else ".varnoth_llm.json".
std::filesystem::path llm_settings_path(const std::optional<std::string>& home,
                                        const std::optional<std::string>& user_profile);
// The same, from the process environment.
std::filesystem::path llm_settings_path();

// The record in the settings file, or the built-in record when the file is missing, unreadable
// or invalid in any way. Silent: the file may hold a key.
LlmConfig load_llm_config(const std::filesystem::path& settings_file);

}  // namespace varnoth
