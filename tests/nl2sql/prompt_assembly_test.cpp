// The question tests and prompt blocks the SQL generator's system prompt is built from.
#include "memory/rows/documents_rows.hpp"
#include "memory/rows/semantic_layer_rows.hpp"
#include "nl2sql/analysis_mode.hpp"
#include "nl2sql/prompt_texts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnoth {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Trips on accidental edits to the long prompt texts. A deliberate change has to update the number
// here as well.
TEST(PromptTexts, FixedTextsKeepTheirLengths) {
    EXPECT_EQ(prompt_texts::kFullChartRules.size(), 1473u);
    EXPECT_EQ(prompt_texts::kCompactChartRules.size(), 510u);
    EXPECT_EQ(prompt_texts::kReviewerPrompt.size(), 879u);
}

TEST(QuestionTests, ModesTemporalColumnsDashboardsAndWords) {
    EXPECT_EQ(parse_analysis_mode(std::string("  Advanced SQL ")), AnalysisMode::AdvancedSql);
    EXPECT_EQ(parse_analysis_mode(std::string("ML_ANALYTICS")), AnalysisMode::MlAnalytics);
    // Surrounding blanks, letter case and an inner blank are forgiven in the two lines above, but
    // a hyphen is not: the unknown spelling quietly becomes Auto and raises no error.
    EXPECT_EQ(parse_analysis_mode(std::string("advanced-sql")), AnalysisMode::Auto);
    EXPECT_EQ(parse_analysis_mode(std::nullopt), AnalysisMode::Auto);
    // Auto adds nothing to the prompt, whatever the temporal flag says.
    EXPECT_EQ(analysis_mode_prompt_block(AnalysisMode::Auto, true), "");
    EXPECT_THAT(analysis_mode_prompt_block(AnalysisMode::MlAnalytics, true), HasSubstr("with temporal intent"));
    EXPECT_THAT(analysis_mode_prompt_block(AnalysisMode::MlAnalytics, false), Not(HasSubstr("temporal")));
    EXPECT_EQ(normalize_query_text("   "), "");
    EXPECT_TRUE(is_temporal_request("show the trending products", "{}"));
    // A temporal column in the schema does not make a question temporal by itself; the wording has
    // to ask for it.
    EXPECT_FALSE(is_temporal_request("What is the total?", R"({"tables":[{"columns":[{"name":"day"}]}]})"));

    struct Schema {
        const char* json;
        bool temporal;
    };
    // Column names match regardless of case, and holiday_flag counts although day is just the end
    // of a longer word, so false positives are accepted. The type alone is enough for a column
    // called x. A table without columns is skipped, and tables given as an object or text that is
    // not JSON answer false instead of failing.
    for (const Schema& s : {Schema{R"({"tables":[{"columns":[{"name":"Updated_At"}]}]})", true},
                            Schema{R"({"tables":[{"columns":[{"name":"holiday_flag"}]}]})", true},
                            Schema{R"({"tables":[{"columns":[{"name":"x","data_type":"TIMESTAMP"}]}]})", true},
                            Schema{R"({"tables":[{"name":"t"},{"columns":[{"name":"amount"}]}]})", false},
                            Schema{R"({"tables":{}})", false}, Schema{"{}", false}, Schema{"not json", false}})
        EXPECT_EQ(schema_has_temporal_columns(s.json), s.temporal) << s.json;

    struct Question {
        const char* text;
        bool full;
    };
    // Asking for each region does not bring in the long chart rules, nor does the plural charts
    // alone; a chart for each region does.
    for (const Question& q : {Question{"Build me a Dashboard", true}, Question{"a chart for each region", true},
                              Question{"chart of widgets sold", true}, Question{"charts per region", false},
                              Question{"each region", false}})
        EXPECT_EQ(user_wants_full_sql_chart_registry(q.text), q.full) << q.text;

    // Words are split at runs of blanks and at the ideographic space, so the word is found between
    // them.
    EXPECT_TRUE(contains_word("the  trend\u3000line", "trend"));
    EXPECT_TRUE(contains_word("trend", "trend"));
    // Neither a longer word nor another letter case matches, so callers have to normalize the text
    // first.
    EXPECT_FALSE(contains_word("trending Trend", "trend"));
}

TEST(DialectNote, ByEngineKind) {
    struct Case {
        const char* schema;
        const char* note;
    };
    // Known kinds are grouped by the SQL they speak, for instance redshift with PostgreSQL and
    // cloud storage with DuckDB. A kind such as trino is echoed by name with a general hint. A
    // kind that is not a string, or no kind at all, yields an empty note, so the prompt simply has
    // no such section.
    const Case cases[] = {
        {R"({"engine_kind":"bigquery"})", "\n### Active engine: BigQuery ###\nUse BigQuery SQL for the listed tables.\n"},
        {R"({"engine_kind":"redshift"})",
         "\n### Active engine: PostgreSQL-compatible ###\nUse dialect-appropriate SQL for the listed tables.\n"},
        {R"({"engine_kind":"cloud_storage_engine"})",
         "\n### Active engine: DuckDB ###\nSQL should be valid DuckDB / ANSI SQL for the registered tables.\n"},
        {R"({"engine_kind":"MongoDB"})", "\n### Active engine: MongoDB ###\nMatch query text to this backend.\n"},
        {R"({"engine_kind":"trino"})", "\n### Active engine: trino ###\nMatch query text to this backend.\n"},
        {R"({"engine_kind":5})", ""},
        {R"({"tables":[]})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(engine_dialect_note(c.schema), c.note) << c.schema;
    EXPECT_THAT(engine_dialect_note(R"({"engine_kind":"rest_json"})"),
                HasSubstr("REST JSON snapshot (DuckDB) ###\nData came from a single HTTP GET"));
}

TEST(KnowledgeBlocks, SectionsOrderCapsAndEmptyLists) {
    EXPECT_EQ(glossary_block({}), "");
    // An empty plan and an absent one are the same, whereas the text {} counts as a plan and is
    // printed unread.
    EXPECT_EQ(plan_block(std::string()), "");
    EXPECT_EQ(plan_block(std::nullopt), "");
    EXPECT_EQ(plan_block(std::string("{}")), "\n\n### Query decomposition plan (execute faithfully in your SQL) ###\n{}\n");

    memory::SemanticLayerBundle bundle;
    // An empty bundle gives no value at all, which differs from the empty string that
    // glossary_block returns.
    EXPECT_FALSE(semantic_layer_block(bundle));
    bundle.synonyms.push_back({"s", "sig", "rev", "revenue", std::string("sales"), "", ""});
    EXPECT_EQ(*semantic_layer_block(bundle),
              "\n### Synonyms / Glossary (map user terms to canonical names) ###\n- \"rev\" → revenue [sales]\n");

    // One more than the cap of 32: the names run from m0 to m32, so m31 is the last to be printed.
    for (int i = 0; i < 33; ++i)
        bundle.metrics.push_back({"m", "sig", "m" + std::to_string(i), "SUM(x)", std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, "", ""});
    // The synonym rev is already in the list, so these 40 make 41 and the cap of 40 cuts off t39.
    for (int i = 0; i < 40; ++i) bundle.synonyms.push_back({"s", "sig", "t" + std::to_string(i), "c", std::nullopt, "", ""});
    bundle.policy_bindings.push_back({"p", "sig", "users", "email", "pii", "mask", std::nullopt, "", ""});
    bundle.entities.push_back({"e", "sig", "Customer", "customers", std::string("customer"), std::nullopt, "", ""});
    bundle.joins.push_back({"j", "sig", "a", "id", "b", "a_id", "one_to_many", std::nullopt, "", ""});
    const std::string block = *semantic_layer_block(bundle);
    EXPECT_THAT(block, HasSubstr("- m31 [grain=row, dialect=generic] :: SUM(x)\n"));
    EXPECT_THAT(block, Not(HasSubstr("- m32 ")));                 // the 33rd metric
    EXPECT_THAT(block, HasSubstr("- \"t38\" → c [global]\n"));   // the 40th synonym
    EXPECT_THAT(block, Not(HasSubstr("\"t39\"")));               // the 41st
    EXPECT_THAT(block, HasSubstr("- a.id ⇔ b.a_id (one_to_many)\n"));
    // The match runs on into the instruction that follows the list, which shows that it comes
    // directly after the last tag.
    EXPECT_THAT(block, HasSubstr("- users.email [pii, treatment=mask]\nAlways preserve policy-tagged columns as declared"));
    EXPECT_THAT(block, HasSubstr("\n### Business entities ###\n- Customer → table customers [grain=customer]\n"));
    // The bundle was filled in another order, so the sequence checked here comes from the block
    // builder. A missing heading would give npos, the largest value, and could pass as the last
    // one; the check for the entities section just above rules that out.
    const size_t metrics = block.find("Known metrics"), joins = block.find("Known joins"),
                 synonyms = block.find("Synonyms"), policies = block.find("Policy tags"), entities = block.find("entities");
    EXPECT_LT(metrics, joins);
    EXPECT_LT(joins, synonyms);
    EXPECT_LT(synonyms, policies);
    EXPECT_LT(policies, entities);
}

TEST(SystemPrompt, Golden) {
    // The third part is left empty and must leave no trace in the result, not even a line feed.
    SqlPromptParts parts{"{\"tables\":[]}", "\n### Active engine: x ###\nMatch query text to this backend.\n", "",
                         plan_block(std::string("P")), analysis_mode_prompt_block(AnalysisMode::BasicSql, false),
                         prompt_texts::kCompactChartRules};
    // Written out in full so that the joints between the parts are fixed too. The plan ends with
    // its own line feed, then the prompt adds one, and the mode block starts with another; the
    // chart rules are followed directly by the closing rules.
    EXPECT_EQ(sql_system_prompt(parts),
              "You are Varnoth, an AI data assistant. The user has connected a data source. `engine_kind` in the JSON "
              "indicates the active backend.\nHere is the JSON schema:\n{\"tables\":[]}\n"
              "\n### Active engine: x ###\nMatch query text to this backend.\n"
              "\n\n### Query decomposition plan (execute faithfully in your SQL) ###\nP\n"
              "\n"
              "\nMode contract: BASIC SQL mode. Prefer simple readable SQL and avoid unnecessary advanced constructs.\n"
              "Answer the user conversationally.\n" +
                  std::string(prompt_texts::kCompactChartRules) +
                  "- For DuckDB / Postgres-style engines: advanced analytics may use CTEs and window functions (LAG, "
                  "LEAD, rolling averages, trend deltas, cohorts where applicable). For MongoDB, stay within the "
                  "SELECT subset described above.\n"
                  "- Never generate DDL/DML (DROP/TRUNCATE/DELETE/UPDATE/INSERT/ALTER/CREATE). Return read-only "
                  "SELECT analytics only.\n"
                  "- For forecasting or ML asks, first produce the best SQL needed to extract a clean time-series "
                  "(period + metric) and avoid claiming you trained a model in SQL unless the engine explicitly "
                  "supports it.\n"
                  "- If the user asks about the schema only, answer from the JSON; do not run discovery SQL.\n");
}

}  // namespace
}  // namespace varnoth
