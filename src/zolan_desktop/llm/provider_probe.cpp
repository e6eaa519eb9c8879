#include "llm/provider_probe.hpp"

#include "common/http_answer.hpp"
#include "common/json_describe.hpp"
#include "common/redact.hpp"
#include "llm/llm_settings.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace varnoth {
namespace {

using Names = std::vector<std::string>;

// Fixed lists, by provider and situation.
const Names kOllamaFallback = {"llama3"};
const Names kOpenAiNoKey = {"gpt-4o", "gpt-4-turbo", "gpt-3.5-turbo"};
const Names kOpenAiFailed = {"gpt-4o", "gpt-4-turbo"};
const Names kOpenAiEmpty = {"gpt-4o"};
const Names kAnthropicNoKey = {"claude-3-7-sonnet-20250219", "claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022"};
const Names kAnthropicStatus = {"claude-3-7-sonnet-20250219", "claude-3-5-sonnet-20241022",
                                "claude-3-5-haiku-20241022", "claude-3-opus-20240229"};
const Names kAnthropicOne = {"claude-3-7-sonnet-20250219"};
const Names kGeminiNoKey = {"gemini-2.5-pro", "gemini-2.0-flash", "gemini-1.5-pro"};
const Names kGeminiStatus = {"gemini-2.5-pro", "gemini-2.0-flash", "gemini-1.5-pro-latest"};
const Names kGeminiOne = {"gemini-2.0-flash"};
const Names kEmbedded = {"Meta-Llama-3-8B-Instruct.gguf", "CodeLlama-7b-Instruct.gguf", "Mistral-7B-Instruct-v0.2.gguf"};

http::Request get(std::string url, http::Headers headers) {
    http::Request r;
    r.method = "GET";
    r.url = std::move(url);
    r.headers = std::move(headers);
    return r;
}

// The model lists, which also serve as the connection tests.
http::Request openai_models(const LlmEndpoints& ep, const std::string& key) {
    return get(ep.openai_base + "/v1/models", {{"Authorization", "Bearer " + key}});
}
http::Request anthropic_models(const LlmEndpoints& ep, const std::string& key) {
    return get(ep.anthropic_base + "/v1/models", {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}});
}
http::Request gemini_models(const LlmEndpoints& ep, const std::string& key) {
    return get(ep.gemini_base + "/v1beta/models", {{"x-goog-api-key", key}});
}

// The text members `field` of the elements of `array_key`; nothing when the body is not JSON or
// lacks the array.
Names names_in(const std::string& body, const char* array_key, const char* field) {
    Names out;
    Json reply = parse_json_or_discarded(body);
    if (reply.is_discarded() || !reply.is_object()) return out;
    auto it = reply.find(array_key);
    if (it == reply.end() || !it->is_array()) return out;
    for (const auto& element : *it) {
        if (!element.is_object()) continue;
        auto name = element.find(field);
        if (name != element.end() && name->is_string()) out.push_back(name->get<std::string>());
    }
    return out;
}

struct ListRequest {
    http::Request request;
    Names on_failed_request;
    Names on_bad_status;
    Names on_no_name;
    const char* array_key;
    const char* field;
    std::function<bool(std::string&)> keep;  // may rewrite the name; false drops it
};

// A failed request is one that brought no status: an answer whose body broke off is a status
// outside 2xx, or a good status whose empty body yields no name.
Names fetch_cloud_list(const LlmState& state, const ListRequest& list) {
    http::StatusAnswer answer;
    try {
        answer = state.send_probe(list.request);
    } catch (const std::exception&) {
        return list.on_failed_request;
    }
    if (!answer.ok()) return list.on_bad_status;
    Names kept;
    for (auto& name : names_in(answer.body, list.array_key, list.field))
        if (list.keep(name)) kept.push_back(std::move(name));
    if (kept.empty()) return list.on_no_name;
    std::sort(kept.begin(), kept.end(), std::greater<>());  // descending byte order, repeats kept
    return kept;
}

Names fetch_ollama_list(const LlmState& state, const LlmConfig& config) {
    http::StatusAnswer answer;
    try {
        answer = state.send_probe(get(config.base_url + "/api/tags", {}));
    } catch (const std::exception&) {
        return kOllamaFallback;
    }
    if (!answer.ok()) return kOllamaFallback;
    Names names = names_in(answer.body, "models", "name");  // answer order, repeats kept
    return names.empty() ? kOllamaFallback : names;
}

std::string remove_all(std::string text, std::string_view part) {
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

// A connection test asks the provider for its model list with the key: only an answer in 2xx says
// the address and the key work. The status alone tells: a body that broke off is no failure of a
// good status, and counts as empty text in a refusal.
std::string probe_model_list(const LlmState& state, const http::Request& request, const std::string& provider,
                             const std::string& key) {
    http::StatusAnswer answer;
    try {
        answer = state.send_probe(request);
    } catch (const std::exception& e) {
        throw Error(sanitize_error(e.what(), key));
    }
    if (answer.ok()) return "Successfully connected to " + provider + "!";
    throw Error(provider + " error status: " + answer_excerpt(std::move(answer.body), {key}));
}

}  // namespace

std::vector<std::string> fetch_available_models(LlmState& state, LlmConfig config) {
    if (config.api_key == kMaskedKey) config.api_key = state.config().with([](const LlmConfig& c) { return c.api_key; });
    const std::string& key = config.api_key;
    const LlmEndpoints& ep = state.endpoints();
    if (config.provider == "ollama") return fetch_ollama_list(state, config);
    if (config.provider == "local_embedded") return kEmbedded;
    if (config.provider == "openai") {
        if (key.empty()) return kOpenAiNoKey;
        return fetch_cloud_list(state, {openai_models(ep, key), kOpenAiFailed, kOpenAiNoKey, kOpenAiEmpty, "data",
                                        "id", [](std::string& id) {
                                            return id.starts_with("gpt") || id.starts_with("o1") ||
                                                   id.starts_with("o3");
                                        }});
    }
    if (config.provider == "anthropic") {
        if (key.empty()) return kAnthropicNoKey;
        return fetch_cloud_list(state, {anthropic_models(ep, key), kAnthropicOne, kAnthropicStatus, kAnthropicOne,
                                        "data", "id", [](std::string& id) { return id.starts_with("claude"); }});
    }
    if (config.provider == "gemini") {
        if (key.empty()) return kGeminiNoKey;
        return fetch_cloud_list(state, {gemini_models(ep, key), kGeminiOne, kGeminiStatus, kGeminiOne, "models",
                                        "name", [](std::string& name) {
                                            name = remove_all(name, "models/");
                                            return true;
                                        }});
    }
    return {};
}

std::string test_llm_connection(LlmState& state) {
    // A copy: the request below must not keep the settings locked while it waits.
    const LlmConfig config = state.config().get();
    const LlmEndpoints& ep = state.endpoints();
    const std::string& key = config.api_key;
    // Ollama takes no key, so its answers have nothing to mask.
    if (config.provider == "ollama") return probe_model_list(state, get(config.base_url + "/api/tags", {}), "Ollama", "");
    if (config.provider == "openai") return probe_model_list(state, openai_models(ep, key), "OpenAI", key);
    if (config.provider == "gemini") {
        if (key.empty()) throw Error("API key is required for Gemini");
        return probe_model_list(state, gemini_models(ep, key), "Gemini", key);
    }
    if (config.provider == "anthropic") {
        if (key.empty()) throw Error("API key is required for Anthropic");
        return probe_model_list(state, anthropic_models(ep, key), "Anthropic", key);
    }
    if (config.provider == "local_embedded") return "Local GGUF environment configured correctly!";
    throw Error("Unknown provider");
}

void download_local_model(const std::string& model) {
    throw Error("Local model download is not available: nothing was downloaded for model \"" + model + "\"");
}

}  // namespace varnoth
