// Drafting a document with the model under an NL contract: one request, and when the reply fails
// the contract exactly one repair request that shows the model the schema, the validator's
// complaint and its own reply. Stores nothing.
#pragma once
#include "common/json.hpp"
#include "llm/chat_types.hpp"
#include "llm/llm_config.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct AppState;
class KnowledgeBase;
class LlmState;

namespace drafting {

// What a model call of a drafting command needs: the state, a copy of the settings taken under
// their lock, and the knowledge base when start-up has opened it (no cache, no usage row without).
struct ModelAccess {
    LlmState& state;
    LlmConfig config;
    std::shared_ptr<KnowledgeBase> kb;

    // Copies the knowledge-base handle, then the settings, each lock released before the next.
    static ModelAccess from(const AppState& app, LlmState& llm);
};

// A drafted document: its JSON text indented by two spaces in the model's key order, and the
// warnings (empty, or "Initial response repaired: {first reply's violations}").
struct NlArtifact {
    std::string document;
    std::vector<std::string> warnings;

    // [document, [warnings...]]
    Json to_json() const;
};

// One model call under `operation` with JSON requested: the answer, or the model layer's error
// thrown as Error.
std::string ask_model_for_json(const ModelAccess& model, const std::string& operation,
                               const std::string& system_prompt, std::vector<ChatMessage> messages,
                               uint32_t max_tokens, uint32_t attempt = 0);

// A reply without a leading ```json or ``` fence and its trailing ``` fences, trimmed.
std::string strip_code_fence(std::string_view reply);

// The JSON value inside a reply (prose and fences tolerated) when it satisfies the contract.
// Throws InvalidInput with the extraction failure or the contract's violations.
Json parse_and_validate(std::string_view reply, std::string_view contract_id);

// One or two model calls (4,096 output tokens, JSON requested) under `operation`. Throws
// InvalidInput "unknown nl contract: {}" before any call, the model layer's error unchanged, or
// "LLM did not return valid {contract}: {second reply's violations}".
NlArtifact generate_nl_artifact(const std::string& prompt, const std::string& operation,
                                std::string_view contract_id, const std::string& system_prompt,
                                const ModelAccess& model);

}  // namespace drafting
}  // namespace varnoth
