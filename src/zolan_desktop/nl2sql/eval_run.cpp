/*
 * Scores one stored evaluation case. run_eval_case loads the case and its semantic model, has the
 * SQL generated, reduces the answer to bare SQL, compares it with the expected text and tries to
 * store the verdict. The comparison is purely textual; the SQL is not executed here.
 */
#include "nl2sql/eval_run.hpp"

#include "app/app_state.hpp"
#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/eval_case_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/reasoned_generation.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "sql/text_case.hpp"

#include <optional>

namespace varnoth {
namespace {

constexpr std::string_view kFence = "```";

// Every line but the fence lines, joined with line feeds.
std::string without_fence_lines(std::string_view text) {
    std::string out;
    // A flag and not a test for empty output, so that leading blank lines keep their line feeds.
    bool first = true;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        // A carriage return is dropped only as part of a CRLF ending; on a last line without a
        // line feed it stays.
        if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!text::trim(line).starts_with(kFence)) {
            if (!first) out += '\n';
            out.append(line);
            first = false;
        }
        begin = end + 1;
    }
    return out;
}

// "SELECT  a\n FROM t" becomes "select a from t". Nothing else is removed, so a trailing semicolon
// on one side alone still makes a mismatch.
std::string normalised(std::string_view sql) {
    std::string joined;
    for (std::string_view piece : text::split_white_space(sql)) {
        if (!joined.empty()) joined += ' ';
        joined.append(piece);
    }
    return sql::lower_unicode(joined);
}

// Eight random bytes give sixteen hexadecimal digits.
std::string result_id() { return crypto::to_hex(crypto::random_bytes(8)); }

std::optional<std::string> semantic_model_or_none(const KnowledgeBase& kb, const std::string& signature) {
    try {
        return memory::get_semantic_model_for_signature(kb, signature);
    } catch (const std::exception&) {
        return std::nullopt;  // generation then runs on "{}"
    }
}

}  // namespace

std::string extract_first_sql_block(std::string_view text) {
    // Moves on by one character, not a whole fence, so in a run of four backticks before the tag
    // the second position still matches. Fences without the tag are skipped.
    for (size_t open = text.find(kFence); open != std::string_view::npos; open = text.find(kFence, open + 1)) {
        if (!starts_with_sql_tag(text.substr(open + kFence.size()))) continue;
        // The 3 is the length of the "sql" tag.
        const size_t body = open + kFence.size() + 3;
        const size_t close = text.find(kFence, body);
        // With no closing fence the fallback below takes over: "```sql\nSELECT 1" loses its fence
        // line and yields "SELECT 1".
        if (close == std::string_view::npos) break;
        return std::string(text::trim(text.substr(body, close - body)));
    }
    return std::string(text::trim(without_fence_lines(text)));
}

bool sql_matches(std::string_view generated, std::string_view expected) {
    if (!expected.empty()) return normalised(generated) == normalised(expected);
    // This is a substring test, so a column named error_count counts as a mention too.
    return !generated.empty() && sql::lower_unicode(generated).find("error") == std::string::npos;
}

memory::NlSqlEvalResult run_eval_case(const AppState& app, LlmState& llm, const std::string& case_id,
                                      const std::string& run_tag) {
    memory::NlSqlEvalResult result;
    result.result_id = result_id();
    result.case_id = case_id;
    result.run_tag = run_tag;

    memory::NlSqlEvalCase eval_case;
    std::string schema = "{}";
    {
        // The handle is confined to this block, so this function does not hold it during
        // generation.
        KnowledgeBaseRef kb = app.require_knowledge_base();
        bool found = false;
        for (auto& c : memory::list_eval_cases(*kb)) {
            if (c.case_id != case_id) continue;
            // Moving out of the element is fine because the loop ends here and the list is a
            // temporary.
            eval_case = std::move(c);
            found = true;
            break;
        }
        if (!found) throw Error("Eval case " + case_id + " not found");
        if (auto model = semantic_model_or_none(*kb, eval_case.schema_signature)) schema = std::move(*model);
    }

    ReasonedSqlInput input;
    input.messages = {ChatMessage{"user", eval_case.question}};
    input.schema_json = schema;
    input.compact_schema = true;
    input.max_iterations = 3;
    input.enable_critic = false;
    // The result id doubles as the request id, which links the generation request to the stored
    // row.
    input.request_id = result.result_id;
    const ReasoningOutcome outcome = generate_sql_with_reasoning(app, llm, input);

    // An outcome without SQL becomes an empty string, which fails a case that has no expected SQL.
    result.generated_sql = extract_first_sql_block(outcome.final_sql.value_or(""));
    result.pass = sql_matches(result.generated_sql, eval_case.expected_sql);
    result.trace_id = outcome.trace_id;
    result.iterations = outcome.iterations;

    // Fetched anew, since the knowledge base may have been closed during generation; the result is
    // then returned without being stored.
    if (KnowledgeBaseRef kb = app.knowledge_base->get()) {
        try {
            memory::insert_eval_result(*kb, result);
        } catch (const std::exception&) {
            // The verdict is still the caller's answer; only its stored copy is lost.
        }
    }
    return result;
}

}  // namespace varnoth
