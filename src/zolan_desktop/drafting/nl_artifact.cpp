/*
 * Gets a JSON document out of the model and holds it to an NL contract. `ModelAccess::from`
 * gathers what a call needs, `ask_model_for_json` makes one call, and `parse_and_validate`
 * extracts the value and checks it. `generate_nl_artifact` ties these together, turning a failed
 * first check into a single repair call and a warning on the result.
 */
#include "drafting/nl_artifact.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "drafting/nl_contracts.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::drafting {

namespace {

constexpr uint32_t kDraftMaxTokens = 4096;

// Quotes the schema, the complaint and the earlier reply in full, because the repair request
// carries that reply only inside this text, not as an assistant message.
std::string repair_text(std::string_view contract_id, std::string_view schema, const std::string& violations,
                        const std::string& previous_reply) {
    return "Your previous response did not satisfy the JSON schema for `" + std::string(contract_id) +
           "`. Schema:\n" + std::string(schema) + "\n\nValidator error:\n" + violations +
           "\n\nPrevious response:\n" + previous_reply +
           "\n\nReply ONLY with a corrected JSON object that satisfies the schema. No prose, no markdown.";
}

}  // namespace

// The result keeps a reference to `llm`, which must outlive it, but shares ownership of the
// knowledge base, so that stays open for as long as the call needs it.
ModelAccess ModelAccess::from(const AppState& app, LlmState& llm) {
    std::shared_ptr<KnowledgeBase> kb = app.knowledge_base ? app.knowledge_base->get() : nullptr;
    return ModelAccess{llm, llm.config().get(), std::move(kb)};
}

std::string ask_model_for_json(const ModelAccess& model, const std::string& operation,
                               const std::string& system_prompt, std::vector<ChatMessage> messages,
                               uint32_t max_tokens, uint32_t attempt) {
    LlmChatRequest request;
    request.operation = operation;
    request.system_prompt = system_prompt;
    request.messages = std::move(messages);
    request.max_tokens = max_tokens;
    request.attempt = attempt;
    request.json_mode = true;
    // `model.kb.get()` is null when there is no knowledge base.
    LlmOutcome outcome = run_llm_chat(model.state, model.config, model.kb.get(), request);
    if (!outcome.ok()) throw Error(outcome.error);
    // The answer is read only after the error check above has passed.
    return *outcome.answer;
}

Json NlArtifact::to_json() const {
    Json list = Json::array();
    for (const auto& w : warnings) list.push_back(w);
    return Json::array({document, list});
}

std::string strip_code_fence(std::string_view reply) {
    std::string_view text = text::trim(reply);
    // The longer fence is tested first: "```" is also a prefix of "```json", and matching it first
    // would leave the word "json" in the text.
    if (text.substr(0, 7) == "```json")
        text.remove_prefix(7);
    else if (text.substr(0, 3) == "```")
        text.remove_prefix(3);
    while (text.size() >= 3 && text.substr(text.size() - 3) == "```") text.remove_suffix(3);
    // Trimmed again because removing the fences exposes the line breaks next to them.
    return std::string(text::trim(text));
}

Json parse_and_validate(std::string_view reply, std::string_view contract_id) {
    Json extracted = parse_llm_json_object(reply);
    validate_nl_contract_value(contract_id, extracted);
    return extracted;
}

NlArtifact generate_nl_artifact(const std::string& prompt, const std::string& operation,
                                std::string_view contract_id, const std::string& system_prompt,
                                const ModelAccess& model) {
    auto schema = nl_contract_schema(contract_id);
    if (!schema) throw InvalidInput("unknown nl contract: " + std::string(contract_id));

    // Sent outside the `try`, so a failure of the call itself goes straight to the caller and
    // starts no repair.
    const std::string first = ask_model_for_json(model, operation, system_prompt, {{"user", prompt}}, kDraftMaxTokens);
    NlArtifact artifact;
    Json value;
    try {
        value = parse_and_validate(first, contract_id);
    } catch (const InvalidInput& first_failure) {
        // The message is kept as a string because it serves twice, in the repair request and in
        // the warning.
        const std::string v1 = first_failure.what();
        // Repeats the original prompt ahead of the repair text, so the model still has the task in
        // view. The final 1 marks this as the second attempt; the first call uses the default 0.
        const std::string second =
            ask_model_for_json(model, operation, system_prompt,
                               {{"user", prompt}, {"user", repair_text(contract_id, *schema, v1, first)}},
                               kDraftMaxTokens, 1);
        try {
            value = parse_and_validate(second, contract_id);
        } catch (const InvalidInput& second_failure) {
            throw InvalidInput("LLM did not return valid " + std::string(contract_id) + ": " + second_failure.what());
        }
        // Reached only when the second reply passed, so a warning always comes with a valid
        // document.
        artifact.warnings.push_back("Initial response repaired: " + v1);
    }
    artifact.document = value.dump(2);
    return artifact;
}

}  // namespace varnoth::drafting
