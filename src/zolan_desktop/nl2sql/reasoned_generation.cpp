/*
 * Connects the reasoning loop to the model provider. generate_sql_with_reasoning fills the loop's
 * request and hands it two callbacks: one turns the chat plus the repair directives so far into a
 * new SQL reply, the other optionally has a candidate reviewed. The callbacks borrow the app, the
 * model state and the input by reference, which works because the loop runs to its end before the
 * function returns.
 */
#include "nl2sql/reasoned_generation.hpp"

#include "app/app_state.hpp"
#include "common/crypto.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/knowledge_base.hpp"
#include "nl2sql/analysis_mode.hpp"
#include "nl2sql/generation_context.hpp"
#include "nl2sql/prompt_texts.hpp"
#include "nl2sql/schema_signature.hpp"

namespace varnoth {

LlmOutcome generate_sql_inner(const AppState& app, LlmState& llm, const std::vector<ChatMessage>& messages,
                              const std::string& schema_json, const std::optional<std::string>& decomposition_plan,
                              const std::optional<std::string>& analysis_mode, std::optional<bool> compact_schema) {
    const AnalysisMode mode = parse_analysis_mode(analysis_mode);
    const std::string question = last_user_question(messages);
    const std::string mode_block = analysis_mode_prompt_block(mode, is_temporal_request(question, schema_json));
    // Read anew on each call, so a settings change during a run reaches the next attempt, whereas
    // the reviewer keeps the settings from the start.
    const LlmConfig config = llm.config().get();
    const std::string signature = schema_signature(schema_json);
    const std::shared_ptr<KnowledgeBase> kb = copy_knowledge_base(app);
    const KnowledgeContext context = read_knowledge_context(kb.get(), signature, false);

    // Only the schema text in the prompt is pruned. The signature and the dialect note are still
    // taken from the full JSON.
    const std::string schema_text = compact_schema.value_or(true)
                                        ? assemble_sql_evidence_pack(question, schema_json, context, kb.get()).pruned_schema_json
                                        : schema_json;
    std::string plan;
    // An empty plan counts as absent, so the prompt never carries the heading without a body.
    if (decomposition_plan && !decomposition_plan->empty())
        plan = "\n\n### Query decomposition plan ###\n" + *decomposition_plan + "\n";

    LlmChatRequest request;
    request.operation = "generate_sql";
    // The first operand is made a std::string because two string views cannot be joined with plus.
    request.system_prompt = std::string(prompt_texts::kReasonedSystemHead) + schema_text + context.text +
                            engine_dialect_note(schema_json) + mode_block + plan +
                            std::string(prompt_texts::kReasonedSystemTail);
    request.messages = messages;
    request.max_tokens = 8192;
    return run_llm_chat_single(llm, config, request);
}

// Has three results: an error when the call failed, a verdict when the reply was read, and neither
// when the reply could not be read. The loop handles each one differently.
CriticAnswer default_llm_critic(LlmState& llm, const LlmConfig& config, const std::string& question,
                                const std::string& schema_json, const std::string& sql) {
    LlmChatRequest request;
    request.operation = "critic";
    request.system_prompt = std::string(prompt_texts::kReviewerPrompt);
    request.messages = {{"user", "Question:\n" + question + "\n\nSchema JSON:\n" + schema_json +
                                     "\n\nCandidate SQL:\n```sql\n" + sql + "\n```\n\nReturn the JSON verdict now."}};
    request.max_tokens = 2048;
    request.json_mode = true;
    LlmOutcome outcome = run_llm_chat_single(llm, config, request);
    // Must come before the answer is dereferenced below.
    if (!outcome.ok()) return {outcome.error, std::nullopt};
    return {std::nullopt, CriticVerdict::from_response(*outcome.answer)};
}

ReasoningOutcome generate_sql_with_reasoning(const AppState& app, LlmState& llm, const ReasonedSqlInput& input) {
    ReasoningRequest request;
    request.question = last_user_question(input.messages);
    request.schema_json = input.schema_json;
    request.schema_signature = schema_signature(input.schema_json);
    request.target = sql_target_of(app.active_engine->get());
    request.request_id = input.request_id ? *input.request_id : crypto::to_hex(crypto::random_bytes(8));
    // The request holds only a pointer obtained from this object, so the object is kept in a local
    // until the loop has returned.
    const KnowledgeBaseRef kb = app.require_knowledge_base();
    request.knowledge_base = kb.get();
    request.max_iterations = input.max_iterations.value_or(3);
    request.enable_critic = input.enable_critic.value_or(false);

    GeneratorFn generator = [&](const std::string& schema_json, const std::vector<ChatMessage>& repairs) {
        // Starts from the original chat each time because the loop passes its whole list of
        // directives, not just the newest. After two rejections, the third attempt sends the input
        // messages plus two directives.
        std::vector<ChatMessage> messages = input.messages;
        messages.insert(messages.end(), repairs.begin(), repairs.end());
        return generate_sql_inner(app, llm, messages, schema_json, input.decomposition_plan, input.analysis_mode,
                                  input.compact_schema);
    };
    // Stays empty when no review is wanted, and the loop tests for that before calling it.
    CriticFn critic;
    if (request.enable_critic) {
        const LlmConfig config = llm.config().get();
        // The settings are captured by value because config ends with this block, before the loop
        // calls the function.
        critic = [&llm, config](const std::string& question, const std::string& schema_json, const std::string& sql) {
            return default_llm_critic(llm, config, question, schema_json, sql);
        };
    }
    // The empty braces pass no dry-run function, so the loop skips that stage.
    return run_reasoning_loop(request, generator, {}, critic);
}

}  // namespace varnoth
