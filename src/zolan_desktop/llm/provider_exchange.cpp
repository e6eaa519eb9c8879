/*
 * Sends one chat request to a model provider and turns the answer into a text or an error. The
 * provider name picks an enum value, which then selects the URL, headers and body, the path to the
 * text in the reply, and the error prefix. Transport failures, refusals and unreadable bodies all
 * end as a failed outcome and not as an exception, and the key is masked in those texts. The
 * embedded provider leaves early with a fixed text and sends nothing. The JSON reader at the end
 * is separate: it works on the reply text, not on the HTTP body.
 */
#include "llm/provider_exchange.hpp"

#include "common/http_answer.hpp"
#include "common/json_describe.hpp"
#include "common/redact.hpp"
#include "common/unicode_text.hpp"
#include "llm/llm_state.hpp"
#include "llm/output_contracts.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

enum class Provider { OpenAi, Anthropic, Gemini, Ollama };

// The replace handler turns invalid UTF-8 in a prompt into U+FFFD; the library's default handler
// would throw and the request would not be sent.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool is_assistant(const std::string& role) { return role == "assistant" || role == "ai"; }

// The system element first (even when empty), then the messages.
Json chat_list(const LlmChatRequest& request) {
    Json list = Json::array();
    list.push_back(Json{{"role", "system"}, {"content", request.system_prompt}});
    for (const auto& m : request.messages)
        list.push_back(Json{{"role", is_assistant(m.role) ? "assistant" : "user"}, {"content", m.content}});
    return list;
}

// JSON mode has two strengths. A supporting model with a contract for the operation gets the
// strict schema, named for example "varnoth_agent_director_plan_contract"; otherwise json_object
// asks for JSON of no particular shape. Outside JSON mode response_format is left out.
Json openai_body(const LlmConfig& config, const LlmChatRequest& request) {
    Json body{{"model", config.model}, {"messages", chat_list(request)}, {"temperature", 0.0}};
    if (!request.json_mode) return body;
    std::optional<Json> contract;
    if (openai_supports_json_schema(config.model)) contract = structured_output_contract_schema(request.operation);
    if (contract) {
        Json schema{{"name", "varnoth_" + request.operation + "_contract"}, {"strict", true}, {"schema", *contract}};
        body["response_format"] = Json{{"type", "json_schema"}, {"json_schema", std::move(schema)}};
    } else {
        body["response_format"] = Json{{"type", "json_object"}};
    }
    return body;
}

// The system prompt is a top-level field here, because the Messages API takes no system role
// inside the list. It also requires max_tokens, which the other three bodies do not send.
Json anthropic_body(const LlmConfig& config, const LlmChatRequest& request) {
    Json messages = Json::array();
    for (const auto& m : request.messages)
        messages.push_back(Json{{"role", is_assistant(m.role) ? "assistant" : "user"}, {"content", m.content}});
    return Json{{"model", config.model},
                {"max_tokens", request.max_tokens},
                {"system", request.system_prompt},
                {"messages", std::move(messages)}};
}

Json text_parts(const std::string& text) { return Json::array({Json{{"text", text}}}); }

// Gemini calls the assistant's role "model" and wraps each text in a parts array. An operation
// without a contract still gets the JSON mime type in JSON mode, just no responseSchema.
Json gemini_body(const LlmChatRequest& request) {
    Json contents = Json::array();
    for (const auto& m : request.messages)
        contents.push_back(Json{{"role", is_assistant(m.role) ? "model" : "user"}, {"parts", text_parts(m.content)}});
    Json body{{"systemInstruction", Json{{"parts", text_parts(request.system_prompt)}}}, {"contents", std::move(contents)}};
    if (request.json_mode) {
        Json generation{{"responseMimeType", "application/json"}};
        if (auto contract = structured_output_contract_schema(request.operation)) {
            strip_gemini_unsupported_schema_fields(*contract);
            generation["responseSchema"] = std::move(*contract);
        }
        body["generationConfig"] = std::move(generation);
    }
    return body;
}

Json ollama_body(const LlmConfig& config, const LlmChatRequest& request) {
    return Json{{"model", config.model}, {"messages", chat_list(request)}, {"stream", false}};
}

// The cloud hosts come from the state's endpoints, while Ollama's address comes from the
// configuration. Keys travel in headers and not in the URL, so a logged or quoted URL does not
// carry them.
http::Request build_request(const LlmState& state, Provider provider, const LlmConfig& config,
                            const LlmChatRequest& request) {
    http::Request r;
    r.method = "POST";
    const LlmEndpoints& ep = state.endpoints();
    switch (provider) {
    case Provider::OpenAi:
        r.url = ep.openai_base + "/v1/chat/completions";
        r.headers = {{"Authorization", "Bearer " + config.api_key}, {"Content-Type", "application/json"}};
        r.body = dump(openai_body(config, request));
        break;
    case Provider::Anthropic:
        r.url = ep.anthropic_base + "/v1/messages";
        r.headers = {{"x-api-key", config.api_key}, {"anthropic-version", "2023-06-01"},
                     {"content-type", "application/json"}};
        r.body = dump(anthropic_body(config, request));
        break;
    case Provider::Gemini:
        // The model is one path segment: encoded so that no name can change the path on the key's host.
        r.url = ep.gemini_base + "/v1beta/models/" + http::percent_encode(config.model) + ":generateContent";
        r.headers = {{"x-goog-api-key", config.api_key}, {"Content-Type", "application/json"}};
        r.body = dump(gemini_body(request));
        break;
    case Provider::Ollama:
        r.url = config.base_url + "/api/chat";
        r.headers = {{"Content-Type", "application/json"}};
        r.body = dump(ollama_body(config, request));
        break;
    }
    return r;
}

// The text at the provider's reply path, or "" where the path is missing. Taken out of `reply`,
// so a long answer is not copied.
std::string take_reply_text(Provider provider, Json& reply) {
    Json* node = &reply;
    // Once a step misses, node stays null and the later steps do nothing, so a path needs no check
    // between its parts. The contains test matters: operator[] on a missing key of a mutable
    // object would insert a null member.
    auto step = [&](const char* key) {
        if (node && node->is_object() && node->contains(key))
            node = &(*node)[key];
        else
            node = nullptr;
    };
    auto first = [&] {
        if (node && node->is_array() && !node->empty())
            node = &(*node)[0];
        else
            node = nullptr;
    };
    switch (provider) {
    case Provider::OpenAi: step("choices"); first(); step("message"); step("content"); break;
    case Provider::Anthropic: step("content"); first(); step("text"); break;
    case Provider::Gemini: step("candidates"); first(); step("content"); step("parts"); first(); step("text"); break;
    case Provider::Ollama: step("message"); step("content"); break;
    }
    // A null or non-string value at the end of the path gives "" as well. The move empties the
    // string inside the reply tree, so the path can be read only once.
    return node && node->is_string() ? std::move(node->get_ref<std::string&>()) : std::string();
}

const char* error_prefix(Provider provider) {
    switch (provider) {
    case Provider::OpenAi: return "OpenAI API Error: ";
    case Provider::Anthropic: return "Anthropic API Error: ";
    case Provider::Gemini: return "Gemini API Error: ";
    case Provider::Ollama: return "Ollama API Error: ";
    }
    return "";
}

// Names are compared exactly, so "OpenAI" yields nothing and the caller reports an unknown
// provider. "local_embedded" is absent because it is handled before this lookup.
std::optional<Provider> provider_of(const std::string& name) {
    if (name == "openai") return Provider::OpenAi;
    if (name == "anthropic") return Provider::Anthropic;
    if (name == "gemini") return Provider::Gemini;
    if (name == "ollama") return Provider::Ollama;
    return std::nullopt;
}

std::string offline_stub(const std::string& model) {
    return "Offline stub (model `" + model + "`).\n```sql\nSELECT * FROM employees LIMIT 10;\n```\n[CHART_TYPE: table]";
}

LlmOutcome exchange(const LlmState& state, Provider provider, const LlmConfig& config, const LlmChatRequest& request) {
    // Ollama gets no key, so its texts carry none to mask.
    const std::string secret = provider == Provider::Ollama ? std::string() : config.api_key;
    auto fail = [&](const std::string& text) { return LlmOutcome::failure(sanitize_error(text, secret)); };
    http::StatusAnswer answer;
    try {
        // Building the request happens inside the try as well, so an exception thrown there
        // becomes a failed outcome just like one from the transport.
        answer = state.send_chat(build_request(state, provider, config, request));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // A refusal's body that broke off counts as empty; Ollama's is never read.
    if (!answer.ok()) {
        if (provider == Provider::Ollama) return LlmOutcome::failure(error_prefix(provider) + http::status_line(answer.status));
        return fail(error_prefix(provider) + answer_excerpt(std::move(answer.body), {secret}));
    }
    Json reply;
    try {
        reply = http::decode_json_body(answer, kModelAnswerLimits);
    } catch (const Error& e) {
        return fail(e.what());
    }
    answer = {};  // the body, once its tree holds the text
    // A well-formed answer without text at the expected path is still a success, with an empty
    // string; a caller that needs text must check for that.
    return LlmOutcome::success(take_reply_text(provider, reply));
}

}  // namespace

LlmOutcome run_llm_chat_single(LlmState& state, const LlmConfig& config, const LlmChatRequest& request) {
    if (config.provider == "local_embedded") {
        state.sleep_for(std::chrono::seconds(1));
        return LlmOutcome::success(offline_stub(config.model));
    }
    const auto provider = provider_of(config.provider);
    if (!provider) return LlmOutcome::failure("Unknown provider");
    return exchange(state, *provider, config, request);
}

std::string sanitize_error(std::string_view text, std::string_view secret) {
    return redact_secret(std::string(text), secret);
}

// "gpt-4" may stand anywhere in the name, so a prefixed variant still matches, whereas the short
// "o1" and "o3" count only at the start. Case is ignored.
bool openai_supports_json_schema(std::string_view model) {
    const std::string m = sql::lower_unicode(model);
    return m.find("gpt-4") != std::string::npos || m.starts_with("o1") || m.starts_with("o3");
}

void strip_gemini_unsupported_schema_fields(Json& schema) {
    if (schema.is_object()) {
        // The last member takes the freed place: {type, additionalProperties, properties, required}
        // becomes {type, required, properties}, as the original serializer did.
        auto it = schema.find("additionalProperties");
        if (it != schema.end()) {
            // The position has to be taken before the members are moved out. For a closed object
            // it is 1, and the last of the four members, "required", is moved into that slot.
            const auto index = static_cast<size_t>(std::distance(schema.begin(), it));
            Json rebuilt = Json::object();
            std::vector<std::pair<std::string, Json>> members;
            // Keys are copied and values moved, which leaves the old tree holding nulls until the
            // rebuilt object replaces it.
            for (auto m = schema.begin(); m != schema.end(); ++m) members.emplace_back(m.key(), std::move(m.value()));
            members[index] = std::move(members.back());
            members.pop_back();
            for (auto& [key, value] : members) rebuilt[key] = std::move(value);
            schema = std::move(rebuilt);
        }
        // The descent runs after the removal, over the rebuilt object, and so reaches closed
        // objects nested under "properties" and "items". Strings, numbers and booleans end it.
        for (auto& [key, value] : schema.items()) strip_gemini_unsupported_schema_fields(value);
    } else if (schema.is_array()) {
        for (auto& element : schema) strip_gemini_unsupported_schema_fields(element);
    }
}

// The result need not be an object: a reply of [1, 2] parses at the first attempt and is returned
// as an array, so callers must check the type.
Json parse_llm_json_object(std::string_view reply) {
    std::string repaired;
    // reply is only a view, so the repaired copy is kept in a local that lives until the parsing
    // is done.
    if (!text::is_valid_utf8(reply)) reply = repaired = text::lossy_utf8(reply);
    const std::string_view trimmed = text::trim(reply);
    // A reply nested past the reader's limit, or holding more values than any reply to our
    // prompts, fails as a text that is not JSON does.
    Json value = parse_json_or_discarded(trimmed, kModelAnswerLimits);
    if (!value.is_discarded()) return value;
    // This handles an object wrapped in prose or a code fence: from "Here it is: {"a": 1} Done."
    // the span is {"a": 1}. Two separate objects, as in "{"a": 1} or {"b": 2}", give one span
    // covering both, which does not parse and ends in the throw.
    const size_t open = trimmed.find('{');
    const size_t close = trimmed.rfind('}');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        value = parse_json_or_discarded(trimmed.substr(open, close - open + 1), kModelAnswerLimits);
        if (!value.is_discarded()) return value;
    }
    throw InvalidInput("LLM response did not contain valid JSON object");
}

}  // namespace varnoth
