/*
 * Turns a chat and a schema into a reply whose SQL has passed validation. The prompt is assembled
 * from the schema, stored knowledge, plan and mode, and the messages may be replaced by a stored
 * conversation held under the session key and schema signature. The model is then asked up to
 * twice, with the first validation failure fed into the second request, before a fixed query takes
 * over. The final text, whether the model's or the fallback's, is what gets stored for the next
 * call. Knowledge-base failures around conversations and evidence snapshots are logged and do not
 * stop generation.
 */
#include "nl2sql/sql_generation.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "graph_index/persistence.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/nl2sql_store.hpp"
#include "nl2sql/analysis_mode.hpp"
#include "nl2sql/generation_context.hpp"
#include "nl2sql/prompt_texts.hpp"
#include "nl2sql/schema_signature.hpp"
#include "nl2sql/soft_warnings.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "nl2sql/sql_fallback.hpp"
#include "nl2sql/sql_validation.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace varnoth {

namespace {

// Counted in characters, not bytes, and applied to the newest question and to the reply before
// either joins a stored conversation.
constexpr size_t kStoredMessageChars = 4000;

struct ReuseSettings {
    bool enabled = false;
    size_t max_messages = 12;
    int64_t ttl_seconds = 1800;
};

// Reuse needs both the setting and a knowledge base, so code that sees enabled set may dereference
// the kb pointer. Out-of-range settings are pulled to the nearest bound: a limit of 0 messages
// becomes 2, and a lifetime of 5 seconds becomes 60.
ReuseSettings reuse_settings(const LlmConfig& config, const KnowledgeBase* kb) {
    return {config.enable_context_reuse && kb != nullptr,
            std::clamp<size_t>(config.context_reuse_max_messages, 2, 50),
            std::clamp<int64_t>(config.context_reuse_ttl_seconds, 60, 86400)};
}

std::vector<ChatMessage> system_messages(const std::vector<ChatMessage>& messages) {
    std::vector<ChatMessage> out;
    for (const auto& message : messages)
        if (message.role == "system") out.push_back(message);
    return out;
}

std::vector<ChatMessage> without_system_messages(std::vector<ChatMessage> messages) {
    std::erase_if(messages, [](const ChatMessage& m) { return m.role == "system"; });
    return messages;
}

// The stored conversation followed by the newest question, when a live one exists; the input
// messages otherwise. A reused conversation still leads with this call's system messages (the
// page's grounding and mode directives), which may differ from those of the stored turns.
std::vector<ChatMessage> messages_to_send(const std::vector<ChatMessage>& input, const KnowledgeBase* kb,
                                          const ReuseSettings& reuse, const std::string& session_key,
                                          const std::string& signature) {
    if (!reuse.enabled) return input;
    std::optional<memory::LlmConversationContextRow> row;
    try {
        row = memory::find_live_conversation(*kb, session_key, signature);
    } catch (const std::exception& error) {
        log::warn("nl2sql", std::string("stored conversation lookup failed: ") + error.what());
        return input;
    }
    // No live row also covers one that has expired, so whatever sits under this key is deleted. A
    // failed delete is only logged, since the call can go on with the input messages.
    if (!row) {
        try {
            memory::delete_conversation(*kb, session_key, signature);
        } catch (const std::exception& error) {
            log::warn("nl2sql", std::string("expired conversation not deleted: ") + error.what());
        }
        return input;
    }
    // Stored text that does not parse, or is not an array, makes the call fall back to the input
    // messages; nothing half-read is sent.
    std::vector<ChatMessage> stored;
    try {
        Json list = parse_json_text(row->messages_json);
        if (!list.is_array()) return input;
        for (const Json& item : list) stored.push_back(ChatMessage::from_json(item));
    } catch (const std::exception&) {
        return input;  // overwritten after the reply
    }
    // Walks back from the newest message to the first one that is not from the assistant or the
    // system. Any other role counts as the question and is added under the role "user". If there
    // is no such message, the stored turns go out without a new one.
    for (auto it = input.rbegin(); it != input.rend(); ++it) {
        if (it->role != "assistant" && it->role != "ai" && it->role != "system") {
            stored.push_back({"user", trim_message_content(it->content, kStoredMessageChars)});
            break;
        }
    }
    // System messages are put in front after trimming, so the limit counts turns only: with a
    // limit of 12 and two system messages, up to 14 messages are sent.
    std::vector<ChatMessage> out = system_messages(input);
    for (auto& message : trim_message_history(without_system_messages(std::move(stored)), reuse.max_messages))
        out.push_back(std::move(message));
    return out;
}

// The turns only: the next call brings its own system messages.
void store_conversation(const KnowledgeBase& kb, const ReuseSettings& reuse, const std::string& session_key,
                        const std::string& signature, const std::vector<ChatMessage>& sent, const std::string& result) {
    // Trimmed again after the reply is added, because the reply can push the history over the
    // limit: with a limit of 12, twelve sent turns plus the reply make 13, and the oldest is
    // dropped.
    std::vector<ChatMessage> history = trim_message_history(without_system_messages(sent), reuse.max_messages);
    history.push_back({"assistant", trim_message_content(result, kStoredMessageChars)});
    history = trim_message_history(std::move(history), reuse.max_messages);
    Json list = Json::array();
    for (const auto& message : history) list.push_back(message.to_json());
    try {
        memory::upsert_conversation(kb, session_key, signature, list.dump(),
                                    std::clamp<int64_t>(static_cast<int64_t>(history.size()), 0, 200),
                                    reuse.ttl_seconds);
    } catch (const std::exception& error) {
        log::warn("nl2sql", std::string("conversation not stored: ") + error.what());
    }
}

// A clock set before 1970 would give a negative count, which is raised to 0 so the snapshot id
// built from it carries no minus sign.
int64_t now_unix_ns() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return ns.count() < 0 ? 0 : ns.count();
}

std::string compact_schema_text(const std::string& question, const std::string& schema_json,
                                const KnowledgeContext& context, const KnowledgeBase* kb) {
    // The pack is built with or without a knowledge base; only recording it needs one. The
    // snapshot is a record on the side, so the pruned schema is returned even when writing it
    // fails.
    graph_index::EvidencePack pack = assemble_sql_evidence_pack(question, schema_json, context, kb);
    if (kb) {
        const std::string snapshot_id = "eps_sql_" + std::to_string(now_unix_ns());
        const std::string call_id = "generate_sql:" + std::to_string(time::now_unix_ms());
        try {
            graph_index::record_evidence_pack_snapshot(*kb, snapshot_id, call_id, "generate_sql", pack);
        } catch (const std::exception& error) {
            log::warn("nl2sql", std::string("evidence snapshot not recorded: ") + error.what());
        }
    }
    return pack.pruned_schema_json;
}

}  // namespace

// Steps through the text by decoded character, so the cut never lands inside a valid multi-byte
// one: limit 2 on "aéb" keeps three bytes, "aé". A byte that does not decode counts as one
// character and is stepped over, which keeps the loop moving.
std::string trim_message_content(std::string_view text, size_t limit) {
    size_t i = 0;
    size_t count = 0;
    while (i < text.size() && count < limit) {
        if (!text::detail::decode(text, i)) ++i;
        ++count;
    }
    return std::string(text.substr(0, i));
}

// The size check comes first because end() minus a limit larger than the list would point before
// begin(). With five messages and a limit of 3, the first two are erased.
std::vector<ChatMessage> trim_message_history(std::vector<ChatMessage> messages, size_t limit) {
    if (messages.size() > limit) messages.erase(messages.begin(), messages.end() - static_cast<std::ptrdiff_t>(limit));
    return messages;
}

// The engine and the configuration are each read once near the start and used throughout, so both
// attempts and the fallback work to the same target. Exceptions from the model call or from a
// failed fallback leave this function before the conversation is stored.
std::string generate_sql(const AppState& app, LlmState& llm, const GenerateSqlInput& input) {
    const auto started = std::chrono::steady_clock::now();
    const std::string question = last_user_question(input.messages);
    const AnalysisMode mode = parse_analysis_mode(input.analysis_mode);
    // The engine active now decides how the replies are checked and the fallback is quoted, not
    // the schema text sent.
    const EngineRef engine = app.active_engine->get();
    const SqlTarget target = sql_target_of(engine);
    const bool temporal = is_temporal_request(question, input.schema_json);
    const std::string mode_block = analysis_mode_prompt_block(mode, temporal);

    const LlmConfig config = llm.config().get();
    const std::string signature = schema_signature(input.schema_json);
    // Provider and model are part of the key, so switching either starts a separate conversation;
    // lowercasing keeps a mere change of case from doing so. The schema signature is passed beside
    // the key and separates conversations about different schemas.
    const std::string session_key =
        llm.session_id() + ":" + sql::lower_unicode(config.provider) + ":" + sql::lower_unicode(config.model);
    const std::shared_ptr<KnowledgeBase> kb = copy_knowledge_base(app);

    const KnowledgeContext context = read_knowledge_context(kb.get(), signature, true);
    const bool full_charts = user_wants_full_sql_chart_registry(question);
    SqlPromptParts parts;
    // Compaction changes only what the model reads. Validation and the fallback below still use
    // the full input schema, so a table pruned from the prompt is not treated as unknown.
    parts.schema_text = input.compact_schema.value_or(true)
                            ? compact_schema_text(question, input.schema_json, context, kb.get())
                            : input.schema_json;
    parts.dialect_note = engine_dialect_note(input.schema_json);
    parts.knowledge_context = context.text;
    parts.plan_block = plan_block(input.decomposition_plan);
    parts.mode_block = mode_block;
    parts.chart_rules = full_charts ? prompt_texts::kFullChartRules : prompt_texts::kCompactChartRules;
    const std::string system_prompt = sql_system_prompt(parts);

    const ReuseSettings reuse = reuse_settings(config, kb.get());
    const std::vector<ChatMessage> to_send = messages_to_send(input.messages, kb.get(), reuse, session_key, signature);
    const SoftWarningPolicy policy{mode == AnalysisMode::AdvancedSql || mode == AnalysisMode::MlAnalytics,
                                   mode == AnalysisMode::MlAnalytics && temporal};

    // At most one of these decides the outcome: accepted ends the loop, while feedback holds the
    // latest validation failure for the next request or for the final error text.
    std::optional<std::string> accepted;
    std::optional<std::string> feedback;
    uint32_t replies = 0;
    for (uint32_t attempt = 0; attempt < 2 && !accepted; ++attempt) {
        LlmChatRequest request;
        request.operation = "generate_sql";
        request.system_prompt = system_prompt;
        // The feedback is added to this request's copy. to_send stays as it was, so neither the
        // correction request nor the rejected reply reaches the stored conversation.
        request.messages = to_send;
        if (feedback)
            request.messages.push_back({"user", "Validation feedback from previous attempt:\n" + *feedback +
                                                    "\nReturn corrected SQL response with fenced sql block(s), "
                                                    "preserving intent."});
        request.max_tokens = 8192;
        request.attempt = attempt;
        LlmOutcome outcome = run_llm_chat(llm, config, kb.get(), request);
        // A failed model call ends the whole generation at once. The retry and the fallback are
        // for replies that arrived but did not validate.
        if (!outcome.ok()) throw Error(outcome.error);
        ++replies;
        // The verdict holds either a failure message or the extracted SQL blocks, so the std::get
        // below is reached only with the blocks present.
        auto verdict = validate_generated_sql_hard(*outcome.answer, input.schema_json, target);
        if (auto* failure = std::get_if<std::string>(&verdict)) {
            feedback = *failure;
            continue;
        }
        std::string reply = *outcome.answer;
        // Warnings do not reject a reply. They are joined by spaces into one bracketed note after
        // it, outside the SQL that was validated.
        auto warnings = collect_sql_generation_soft_warnings(std::get<std::vector<std::string>>(verdict), policy);
        if (!warnings.empty()) {
            reply += "\n\n[Note: ";
            for (size_t i = 0; i < warnings.size(); ++i) reply += (i ? " " : "") + warnings[i];
            reply += "]";
        }
        accepted = std::move(reply);
    }

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "[varnoth][llm] generate_sql done in %lldms (llm_attempts=%u, full_chart_registry=%s, mode=%s)\n",
                 static_cast<long long>(elapsed), replies, full_charts ? "true" : "false",
                 std::string(analysis_mode_name(mode)).c_str());

    std::string result;
    if (accepted) {
        result = std::move(*accepted);
    } else {
        // Without an accepted reply, each attempt has set feedback, so this is the second reply's
        // failure.
        const std::string last_feedback = feedback.value_or("unknown validation failure");
        auto fallback = deterministic_sql_fallback(input.schema_json, mode, temporal, sql_dialect_of(engine));
        if (!fallback) throw Error("LLM SQL response failed validation after retries: " + last_feedback);
        // The fallback passes through the same check as the model's SQL, with the same schema and
        // target. A query that fails is reported with its own hint and is not returned.
        SqlGuardrailResult check = validate_sql_plan_inner(*fallback, input.schema_json, target);
        if (!check.valid)
            throw Error("LLM SQL response failed validation after retries and fallback was invalid: " +
                        check.user_hint.value_or("unknown fallback validation failure"));
        std::fprintf(stderr, "[varnoth][llm] generate_sql fallback engaged: %s\n", last_feedback.c_str());
        result = std::string(prompt_texts::kFallbackReplyHead) + *fallback + std::string(prompt_texts::kFallbackReplyTail);
    }
    // Stores the text as the user will see it, including any warning note or the fallback wording,
    // so the next turn can refer to it. Replies that came from the fallback are kept too.
    if (reuse.enabled) store_conversation(*kb, reuse, session_key, signature, to_send, result);
    return std::string(trim_white_unicode_or_ascii(result));
}

}  // namespace varnoth
