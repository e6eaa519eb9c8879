/*
 * Turns settings JSON into an LlmConfig and back, and locates and reads the settings file. Loading
 * runs from load_llm_config through parse, which catches repeated keys, to from_json, which takes
 * each field through a small typed reader and throws InvalidInput at the first bad one. Only
 * load_llm_config swallows such errors and falls back to the built-in record. Numbers need only
 * fit their type here; update_llm_config clamps budgets and caps.
 */
#include "llm/llm_config.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/json_optional.hpp"
#include "dispatch/args.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace varnoth {
namespace {

[[noreturn]] void wrong_type(const Json& v, std::string_view expected) {
    throw InvalidInput("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

std::string read_string(const Json& v) {
    if (!v.is_string()) wrong_type(v, "a string");
    return v.get<std::string>();
}

// Whole numbers pass too, so a budget written as 10 reads as 10.0.
double read_double(const Json& v) {
    if (!v.is_number()) wrong_type(v, "f64");
    return v.get<double>();
}

bool read_bool(const Json& v) {
    if (!v.is_boolean()) wrong_type(v, "a boolean");
    return v.get<bool>();
}

// Only integers written without fraction or exponent, 0 to 4294967295.
uint32_t read_u32(const Json& v) {
    if (!v.is_number_integer()) wrong_type(v, "u32");
    // The parser stores non-negative integers as unsigned, so -1 lands here and is named in the
    // message. A signed but non-negative value, possible in JSON built by code, goes on to the
    // upper check.
    if (!v.is_number_unsigned()) {
        int64_t i = v.get<int64_t>();
        if (i < 0) throw InvalidInput("invalid value: integer `" + std::to_string(i) + "`, expected u32");
    }
    uint64_t u = v.get<uint64_t>();
    // Checked in 64 bits before the cast, which would otherwise wrap: 4294967296 would become 0.
    if (u > std::numeric_limits<uint32_t>::max())
        throw InvalidInput("invalid value: integer `" + std::to_string(u) + "`, expected u32");
    return static_cast<uint32_t>(u);
}

const Json& required_member(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) throw InvalidInput(std::string("missing field `") + key + "`");
    return *v;
}

// An absent key leaves the field's default from LlmConfig standing; a key with a value of the
// wrong type throws instead of falling back.
template <class T, class Read>
void read_optional(const Json& obj, const char* key, T& field, Read read) {
    if (const Json* v = member(obj, key)) field = read(*v);
}

}  // namespace

// The order of the reads decides which error is reported: an empty object fails with "missing
// field `provider`", whatever else is absent.
LlmConfig LlmConfig::from_json(const Json& value) {
    if (!value.is_object()) wrong_type(value, "struct LlmConfig");
    LlmConfig c;
    c.provider = read_string(required_member(value, "provider"));
    c.base_url = read_string(required_member(value, "base_url"));
    c.model = read_string(required_member(value, "model"));
    c.api_key = read_string(required_member(value, "api_key"));
    // An explicit null means no planner model, which is how to_json writes an absent one, so the
    // record survives a round trip.
    if (const Json* v = member(value, "planner_model"); v && !v->is_null()) c.planner_model = read_string(*v);
    read_optional(value, "daily_budget_usd", c.daily_budget_usd, read_double);
    read_optional(value, "budget_alert_threshold", c.budget_alert_threshold, read_double);
    read_optional(value, "per_query_max_tokens", c.per_query_max_tokens, read_u32);
    read_optional(value, "per_session_max_calls", c.per_session_max_calls, read_u32);
    read_optional(value, "enforce_budget_hard_limit", c.enforce_budget_hard_limit, read_bool);
    read_optional(value, "enable_prompt_cache", c.enable_prompt_cache, read_bool);
    read_optional(value, "prompt_cache_ttl_seconds", c.prompt_cache_ttl_seconds, read_u32);
    read_optional(value, "enable_context_reuse", c.enable_context_reuse, read_bool);
    read_optional(value, "context_reuse_ttl_seconds", c.context_reuse_ttl_seconds, read_u32);
    read_optional(value, "context_reuse_max_messages", c.context_reuse_max_messages, read_u32);
    return c;
}

LlmConfig LlmConfig::parse(std::string_view text) {
    // The parsed object keeps only the last of two equal keys, so duplicates are caught while parsing.
    std::optional<std::string> duplicate;
    std::set<std::string> seen;
    auto on_event = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 means the keys of the outermost object; nested keys may repeat. For
        // {"model":"a","model":"b"} the second insert fails and "model" is kept as the first
        // duplicate. Unknown keys count too, although from_json ignores them when they appear
        // once.
        if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second &&
            !duplicate)
            duplicate = parsed.get<std::string>();
        return true;
    };
    const Json value = parse_json_text(text, on_event);
    // Thrown before from_json runs, so a repeated key is reported ahead of a missing or wrongly
    // typed field.
    if (duplicate) throw InvalidInput("duplicate field `" + *duplicate + "`");
    return from_json(value);
}

// The key goes out in clear text, so a caller that must not reveal it clears or masks `api_key`
// first, as write_llm_settings_file does.
Json LlmConfig::to_json() const {
    Json j = Json::object();
    j["provider"] = provider;
    j["base_url"] = base_url;
    j["model"] = model;
    j["api_key"] = api_key;
    j["planner_model"] = or_null(planner_model);
    j["daily_budget_usd"] = daily_budget_usd;
    j["budget_alert_threshold"] = budget_alert_threshold;
    j["per_query_max_tokens"] = per_query_max_tokens;
    j["per_session_max_calls"] = per_session_max_calls;
    j["enforce_budget_hard_limit"] = enforce_budget_hard_limit;
    j["enable_prompt_cache"] = enable_prompt_cache;
    j["prompt_cache_ttl_seconds"] = prompt_cache_ttl_seconds;
    j["enable_context_reuse"] = enable_context_reuse;
    j["context_reuse_ttl_seconds"] = context_reuse_ttl_seconds;
    j["context_reuse_max_messages"] = context_reuse_max_messages;
    return j;
}

// dump throws when a string is not valid UTF-8; the settings writers build this text before they
// create the temporary file, so the old file then stays untouched.
std::string LlmConfig::to_settings_text() const { return to_json().dump(2); }

std::filesystem::path llm_settings_path(const std::optional<std::string>& home,
                                        const std::optional<std::string>& user_profile) {
    // Joined with "/" as text: an empty HOME gives "/.varnoth_llm.json".
    if (home) return std::filesystem::path(*home + "/.varnoth_llm.json");
    if (user_profile) return std::filesystem::path(*user_profile + "/.varnoth_llm.json");
    return std::filesystem::path(".varnoth_llm.json");
}

std::filesystem::path llm_settings_path() {
    // Keeps unset (nullopt) apart from set but empty, because an empty HOME still wins over
    // USERPROFILE.
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    return llm_settings_path(env("HOME"), env("USERPROFILE"));
}

// One bad field costs the whole record: with a valid `model` but `per_query_max_tokens` of -1, the
// result is the built-in record, model "llama3" included. An empty file ends the same way, since
// empty text does not parse.
LlmConfig load_llm_config(const std::filesystem::path& settings_file) {
    std::ifstream in(settings_file, std::ios::binary);
    if (!in) return LlmConfig{};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return LlmConfig{};
    try {
        return LlmConfig::parse(text.str());
    } catch (const std::exception&) {
        return LlmConfig{};  // a file that fails is ignored whole, without a message
    }
}

}  // namespace varnoth
