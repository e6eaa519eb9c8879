// Plans without a model: the lane classifier, plan steps with their approval flags, step titles,
// calibrated scores and the plan preview command.
#include "agent_fixture.hpp"
#include "agentic/analysis_plan.hpp"
#include "agentic/mode_directive.hpp"
#include "tool_dispatch/context_bundle.hpp"
#include "agentic/plan_steps.hpp"
#include "agentic/run_view.hpp"

#include <regex>

namespace varnoth::testing {
namespace {

// The two schemas differ only in the order_date column. That column alone moves "revenue by month"
// from sql_bi to timeseries_stats in the cases below, so adding a date to kPlain would change what
// they prove.
const char* const kTemporal = R"({"tables":[{"name":"s","columns":[{"name":"order_date"},{"name":"revenue"}]}]})";
const char* const kPlain = R"({"tables":[{"name":"s","columns":[{"name":"revenue"}]}]})";

TEST(LaneClassifier, Questions) {
    struct Case {
        const char* question;
        const char* schema;
        const char* lane;
        uint64_t horizon;
        bool decompose;
    };
    // The horizon is read from the question and capped: 6 months gives 6, 99 weeks gives 52, and
    // 100 days stays at 12, the value a question without a number gets. Opening words don't settle
    // the lane: "What columns are in this table?" is conversational, while "What columns have the
    // highest revenue?" asks for data and goes to sql_bi.
    const Case cases[] = {
        {"What columns are in this table?", kPlain, "conversational", 12, false},
        {"What columns have the highest revenue?", kPlain, "sql_bi", 12, false},
        {"Compare what tables exist", kPlain, "sql_bi", 12, false},
        {"Forecast revenue for the next 6 months", kPlain, "forecast", 6, false},
        {"forecast for the next 99 weeks", kPlain, "forecast", 52, false},
        {"forecast over 100 days", kPlain, "forecast", 12, false},
        {"revenue by month", kTemporal, "timeseries_stats", 12, false},
        {"revenue trend", kTemporal, "forecast", 12, false},
        {"revenue by month", kPlain, "sql_bi", 12, false},
        {"Train an ARIMA model for next month", kPlain, "ml_experimental", 12, false},
        {"Investigate the anomaly in orders", kPlain, "timeseries_stats", 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        auto plan = classify_analysis_lane(c.question, c.schema);
        EXPECT_EQ(plan.lane, c.lane);
        EXPECT_EQ(plan.recommended_horizon, c.horizon);
        EXPECT_EQ(plan.should_decompose, c.decompose);
    }
    // The whole vector is compared, so an extra reason or a changed order fails the check too: the
    // lane's reason comes first and the connector's note after it.
    auto mongo = classify_analysis_lane("forecast sales", R"({"engine_kind":"mongodb","tables":[]})");
    EXPECT_EQ(mongo.reasons, (std::vector<std::string>{"Detected forecasting language in user prompt.",
                                                       "MongoDB connector has limited SQL subset; fallback may apply."}));
    // The same engine kind adds no connector note here, so the default reason stands alone.
    EXPECT_EQ(classify_analysis_lane("top products", R"({"engine_kind":"mongodb"})").reasons,
              std::vector<std::string>{"Defaulting to SQL-first BI lane."});
    // The chosen mode overrides the classifier: "top products" would default to the SQL lane, and
    // the mode changes both the lane and the decomposition flag.
    auto ml = apply_analysis_mode_to_plan(classify_analysis_lane("top products", kPlain), AnalysisMode::MlAnalytics);
    EXPECT_EQ(ml.lane, "ml_experimental");
    EXPECT_TRUE(ml.should_decompose);
}

TEST(ModeDirective, TheDirectiveParagraphIsTakenOutOfTheQuestion) {
    // The mode is recognised from this wording, so the text must stay in step with what the
    // splitter accepts.
    const std::string basic =
        "User selected BASIC SQL mode. Prefer straightforward SQL BI lane and avoid decomposition unless absolutely "
        "required.";
    struct Case {
        std::string goal;
        std::string question;
        std::optional<AnalysisMode> mode;
    };
    // A directive counts only where it starts a paragraph; after a mere space it stays in the
    // question and sets no mode. Cutting one from the middle leaves a single blank line between
    // its neighbours, and cutting one at either end leaves none. An unknown directive is still
    // removed but yields no mode.
    const Case cases[] = {
        {"q\n\nPlanner mode directive: " + basic + "\n\ngrounding", "q\n\ngrounding", AnalysisMode::BasicSql},
        {"q\n\nPlanner mode directive: " + basic, "q", AnalysisMode::BasicSql},
        {"Planner mode directive: " + basic + "\n\ng", "g", AnalysisMode::BasicSql},
        {"q\n\nPlanner mode directive: something else\n\ng", "q\n\ng", std::nullopt},
        {"q Planner mode directive: " + basic, "q Planner mode directive: " + basic, std::nullopt},
        {"investigate the dip", "investigate the dip", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goal);
        DirectedGoal directed = split_planner_directive(c.goal);
        EXPECT_EQ(directed.question, c.question);
        EXPECT_EQ(directed.mode, c.mode);
    }
}

TEST(PlanSteps, BranchesAndApprovalFlags) {
    AnalysisExecutionPlan plan = classify_analysis_lane("top products", kPlain);
    // The classifier's plan names no tools, so the steps come from a built-in sequence of three.
    // The size is asserted because the next line indexes into it.
    auto plain = steps_from_llm_plan("g", "{}", plan, false);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[2].input_json, "{}");

    auto gated = steps_from_llm_plan("g", "{}", plan, true);
    EXPECT_TRUE(gated[0].approval_required);
    EXPECT_FALSE(gated[1].approval_required);

    // The inputs cover three shapes: an object, an array and null. The object keeps its own keys
    // and gets the goal and schema appended; the array can't carry named arguments and becomes an
    // empty object.
    plan.planned_tools = {{"generate_sql", "r", Json{{"lane", "reasoning"}, {"question", "x"}}},
                          {"pipeline.propose_patch", "r", Json::array()},
                          {"catalog.list_datasets", "r", nullptr},
                          {"audit.emit", "r", nullptr}};
    auto planned = steps_from_llm_plan("g", "S", plan, true);
    ASSERT_EQ(planned.size(), 4u);
    // This compares serialized text, so key order matters: the planned keys come first, then goal
    // and schema_json. "S" is passed through as a string without being parsed.
    EXPECT_EQ(planned[0].input_json, R"({"lane":"reasoning","question":"x","goal":"g","schema_json":"S"})");
    EXPECT_TRUE(planned[0].approval_required);   // the catalogue marks it
    EXPECT_TRUE(planned[1].approval_required);   // a proposing tool waits in a run that requires approval
    EXPECT_EQ(planned[1].input_json, "{}");
    EXPECT_FALSE(planned[2].approval_required);  // a read tool does not
    EXPECT_EQ(planned[2].title, "catalog list datasets");
    EXPECT_TRUE(planned[3].approval_required);
    // With the run's flag off no step waits, not even those the catalogue marks.
    for (const auto& s : steps_from_llm_plan("g", "S", plan, false)) EXPECT_FALSE(s.approval_required);

    // Subagent goals take precedence over planned tools: the four tools are still set, yet two
    // steps result. This must follow the checks above, since it changes the shared plan.
    plan.subagent_goals = {"a", "b"};
    auto spawn = steps_from_llm_plan("g", "S", plan, false);
    ASSERT_EQ(spawn.size(), 2u);
    EXPECT_EQ(spawn[0].input_json, R"({"goal":"g","schema_json":"S","subagent_goals":["a","b"]})");
}

TEST(CalibratedScores, RowCountsAndFailures) {
    struct Case {
        const char* tool;
        bool success;
        Json summary;
        double confidence;
    };
    // The row-count boundary sits between 1000 and 1001, where confidence rises by 0.018; an empty
    // result scores lower than either. A tool name with no rule of its own still gets a score.
    const Case cases[] = {
        {"execute_query", true, {{"row_count", 1000}}, 0.7965},
        {"execute_query", true, {{"row_count", 1001}}, 0.8145},
        {"execute_query", true, {{"row_count", 0}}, 0.6675},
        {"decompose_analysis", true, Json::object(), 0.7669999999999999},
        {"anything", true, Json::object(), 0.6625000000000001},
        {"generate_sql", false, Json::object(), 0.315},
    };
    for (const auto& c : cases) {
        // The starting confidence of 0.1 matches no expected value, so a score left untouched
        // would fail.
        Json output = {{"tool", c.tool}, {"summary", c.summary}, {"confidence", 0.1}};
        attach_calibrated_scores(c.tool, c.success, output);
        // Comparing the dumped text demands the exact double: 0.7669999999999999 is not accepted
        // as 0.767.
        EXPECT_EQ(output["confidence"].dump(), Json(c.confidence).dump()) << c.tool;
        // The key order must survive the rewrite; sorted keys would put "confidence" first.
        EXPECT_EQ(output.begin().key(), "tool");
    }
}

TEST(ContextBundle, CorpusPattern) {
    // Punctuation inside a word is dropped, not treated as a break, so "by-region" becomes one
    // term. Each term is quoted and matches as a prefix.
    EXPECT_EQ(fts_or_pattern("total  sales, by-region!"), R"("total"* OR "sales"* OR "byregion"*)");
    EXPECT_EQ(fts_or_pattern("  ?! "), std::nullopt);
}

using PlanPreview = AgentTest;

TEST_F(PlanPreview, TheDirectorPlanOrTheClassifierWithTheModeApplied) {
    // One reply is scripted for two calls: the first preview consumes it, and the second finds
    // none and falls back to the classifier.
    reply(director_plan({tool("generate_sql"), tool("execute_query")}));
    Json plan = ok("plan_analysis_execution", {{"userQuery", "top products"}, {"schema", kPlain}});
    EXPECT_EQ(plan["planned_tools"].size(), 2u);
    EXPECT_EQ(plan["reasons"], Json::array({"plan"}));
    Json fallback = ok("plan_analysis_execution",
                       {{"userQuery", "top products"}, {"schema", kPlain}, {"analysisMode", "advanced_sql"}});
    EXPECT_EQ(fallback["primary_reason"], "User selected Advanced SQL mode.");
    EXPECT_EQ(fallback["planned_tools"], Json::array());
}

TEST_F(PlanPreview, TheBundleCommandSummarisesTheCatalogAndFindsSchemaTables) {
    Json bundle = ok("assemble_context_bundle_cmd", {{"request", {{"schema_json", kSchema}, {"goal", "amount of orders"}}}});
    EXPECT_EQ(bundle["catalog_summary"], "No catalog datasets registered yet.");
    ASSERT_EQ(bundle["rag_snippets"].size(), 1u);
    EXPECT_EQ(bundle["rag_snippets"][0]["text"], "table orders columns id, amount");
    // UTC written "+00:00", with 3, 6 or 9 fraction digits or none.
    static const std::regex kAssembledAt(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    EXPECT_TRUE(std::regex_match(bundle["assembled_at_iso"].get<std::string>(), kAssembledAt)) << bundle["assembled_at_iso"];
    // The goal may be left out. Assembling again with the same schema must not index its table
    // twice, hence the single row counted next.
    ok("assemble_context_bundle_cmd", {{"request", {{"schema_json", kSchema}}}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM rag_corpus_fts"), 1);
}

}  // namespace
}  // namespace varnoth::testing
