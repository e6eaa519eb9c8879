// The chart, dashboard-draft, caption and citation tools as steps over the deterministic outcome
// builders, and the chart heuristic as a case table.
#include "agent_fixture.hpp"
#include "drafting/outcome_tools.hpp"

namespace varnoth::testing {
namespace {

using OutcomeTools = AgentTest;

// Builds schema text for the chart cases and then checks the builders twice: called directly,
// where bad input throws, and run as steps, where the same message ends up in the step's
// last_error. The column helper below makes the array that goes in here, so a case can be written
// as name and type pairs. The step test runs the default-argument calls first and switches to the
// orders folder only before the drafted SQL is executed.
std::string one_table(const Json& columns) {
    // The extra brace pair makes "tables" an array holding one object. Without it "tables" would
    // be an object, which chart_recommend rejects with "schema_json has no tables array".
    return Json{{"tables", {{{"name", "t"}, {"columns", columns}}}}}.dump();
}

// Named columns come first, then text_columns varchar fillers called c0, c1 and so on, which widen
// the table without adding numeric or time roles. Two named columns with 9 fillers give the
// columns=11 expected below.
Json columns(std::initializer_list<std::pair<const char*, const char*>> named_types, size_t text_columns = 0) {
    // Starting from an explicit array keeps an empty column list as [] rather than null.
    Json out = Json::array();
    for (const auto& [name, type] : named_types) out.push_back({{"name", name}, {"data_type", type}});
    for (size_t i = 0; i < text_columns; ++i) out.push_back({{"name", "c" + std::to_string(i)}, {"data_type", "varchar"}});
    return out;
}

TEST(ChartRecommend, ChartKindFromGoalAndColumnRoles) {
    struct Case {
        std::string schema;
        std::string goal;
        std::string chart;
        std::string reason;
    };
    // "Roadmap" contains "map", so a goal word matches inside a longer word, and CORRELATION
    // matches whatever its case. A goal match wins over the roles: one int column alone would give
    // a bar. The varchar updated_by counts as time-like through its name. INTERVAL and point both
    // contain "int" and the pair gives a bar, while "number" is not numeric. dataType is read when
    // data_type is absent, but a data_type of 5 blocks that fallback and leaves a plain table.
    const Case cases[] = {
        {one_table(columns({{"a", "int"}})), "Roadmap review", "map", "heuristic: time_like=0, numeric_like=1, columns=1"},
        {one_table(columns({{"a", "int"}, {"b", "double"}})), "Show CORRELATION", "scatter", ""},
        {one_table(columns({{"a", "int"}, {"b", "double"}}, 9)), "", "scatter", "heuristic: time_like=0, numeric_like=2, columns=11"},
        {one_table(columns({{"a", "int"}, {"b", "double"}, {"at", "timestamp"}}, 7)), "", "line", ""},
        {one_table(columns({{"amount", "decimal(10,2)"}, {"region", "varchar"}})), "", "bar", ""},
        {one_table(columns({{"region", "varchar"}})), "", "table", ""},
        {one_table(columns({{"updated_by", "varchar"}, {"n", "integer"}})), "", "line", "heuristic: time_like=1, numeric_like=1, columns=2"},
        {one_table(columns({{"span", "INTERVAL"}, {"pt", "point"}})), "", "bar", ""},
        {one_table(columns({{"x", "number"}})), "", "table", ""},
        {one_table(Json::array({{{"name", "n"}, {"data_type", 5}, {"dataType", "int"}}})), "", "table", ""},
        {one_table(Json::array({{{"name", "n"}, {"dataType", "int"}}})), "", "bar", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema + " / " + c.goal);
        Json result = drafting::chart_recommend(c.schema, c.goal);
        EXPECT_EQ(result["recommendations"][0]["chartType"], c.chart);
        // An empty reason in a case means the text is not compared; the chart kind and the goal
        // echo still are.
        if (!c.reason.empty()) {
            EXPECT_EQ(result["recommendations"][0]["reason"], c.reason);
        }
        // The echo keeps the caller's spelling, even though matching ignores case.
        EXPECT_EQ(result["goalEcho"], c.goal);
    }
}

TEST(ChartRecommend, OnlyTheFirstEightTablesAndTheirNames) {
    Json tables = Json::array();
    // Twelve tables exceed the limit of eight: the recommendations stop at t7, while tableCount
    // still reports all 12.
    for (int i = 0; i < 12; ++i) tables.push_back({{"name", "t" + std::to_string(i)}});
    Json result = drafting::chart_recommend(Json{{"tables", tables}}.dump(), "");
    EXPECT_EQ(result["recommendations"].size(), 8u);
    EXPECT_EQ(result["tableCount"], 12);
    // Comparing the dumped text pins key order and number format as well as the values. A table
    // without columns gets zero counts and the "table" chart.
    EXPECT_EQ(result["recommendations"][0].dump(),
              R"({"table":"t0","chartType":"table","reason":"heuristic: time_like=0, numeric_like=0, columns=0","score":0.72})");

    // Eight entries without a usable name (missing, empty, a number, or not an object) come before
    // "ninth". The limit counts entries, not named tables, so the one valid name lies past it and
    // nothing is left to recommend.
    Json nameless = Json::array({Json::object(), {{"name", ""}}, {{"name", 3}}, "x", Json::object(), Json::object(),
                                 Json::object(), Json::object(), {{"name", "ninth"}}});
    // An empty array and a value that is not an array give different messages; a root that is
    // itself an array falls in the second group.
    const std::pair<std::string, std::string> errors[] = {
        {Json{{"tables", nameless}}.dump(), "no tables to recommend against"},
        {R"({"tables":[]})", "no tables to recommend against"},
        {R"({"tables":{}})", "schema_json has no tables array"},
        {"[1]", "schema_json has no tables array"},
    };
    for (const auto& [schema, message] : errors) {
        try {
            drafting::chart_recommend(schema, "");
            // Reached only when nothing was thrown, so a silently accepted schema fails the test.
            ADD_FAILURE() << schema;
        } catch (const InvalidInput& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST_F(OutcomeTools, BuildersRunAsStepsWithTheirDefaultsAndCounts) {
    Json recommended = run_tool("chart.recommend", Json::object());
    ASSERT_EQ(recommended["status"], "completed") << recommended["last_error"];
    EXPECT_EQ(output_of(recommended)["goalEcho"], "");
    EXPECT_EQ(output_of(recommended)["recommendations"][0]["chartType"], "bar");  // orders: two integer columns
    EXPECT_EQ(record_of(recommended)["summary"], Json({{"recommendation_count", 1}}));
    EXPECT_EQ(record_of(recommended)["rationale"], "Deterministic encoding heuristics from schema roles");
    // The message thrown by the builder must reach last_error unchanged.
    EXPECT_EQ(run_tool("chart.recommend", {{"schema_json", R"({"tables":[]})"}})["last_error"],
              "no tables to recommend against");

    Json drafted = run_tool("dashboard.draft", Json::object());
    ASSERT_EQ(drafted["status"], "completed") << drafted["last_error"];
    Json document = output_of(drafted);
    EXPECT_EQ(document["meta"]["name"], "Dashboard draft");
    EXPECT_EQ(document["widgets"][0]["title"], "Dashboard draft \u2014 sample");
    EXPECT_EQ(document["widgets"][0]["sql"], "SELECT * FROM \"orders\" LIMIT 100");
    EXPECT_EQ(document["ui"]["layout"].dump(),
              R"({"columns":12,"gap":12,"cardRadius":10,"shadowIntensity":1,"headerDensity":"compact"})");
    EXPECT_EQ(record_of(drafted)["summary"], Json({{"widget_count", 1}}));
    // The draft tool words its empty-tables error differently from the chart tool, so the two
    // texts are not interchangeable.
    EXPECT_EQ(run_tool("dashboard.draft", {{"schema_json", R"({"tables":[]})"}})["last_error"],
              "schema_json tables array is empty");
    // The widget's SQL is quoted for the engine it runs on, whatever engine the schema text names.
    use_orders_folder();
    // BigQuery quotes identifiers with backticks, so double quotes in the result show that
    // engine_kind in the schema text was not followed.
    const Json named_elsewhere = {{"schema_json", R"({"engine_kind":"bigquery","tables":[{"name":"orders"}]})"}};
    const std::string sql = output_of(run_tool("dashboard.draft", named_elsewhere))["widgets"][0]["sql"];
    EXPECT_EQ(sql, "SELECT * FROM \"orders\" LIMIT 100");
    // Executing the drafted SQL proves that the engine accepts the quoting; the three rows are
    // well under the LIMIT of 100.
    EXPECT_EQ(runtime_->app->active_engine->get()->execute_query(sql).row_count, 3u);

    Json caption = run_tool("narrate.caption", Json::object());
    ASSERT_EQ(caption["status"], "completed") << caption["last_error"];
    EXPECT_EQ(output_of(caption).dump(),
              R"({"title":"Dashboard","sentences":[{"text":"Dashboard frames the curated metrics for this workspace.","evidenceIds":["evidence:schema_context"]},{"text":"Figures inherit dialect and guardrails from the active connection.","evidenceIds":["evidence:sql_guardrails"]}],"evidenceHint":""})");
    EXPECT_EQ(record_of(caption)["summary"], Json({{"sentence_count", 2}}));

    // The rows pass through without a check of their shape: the 7 and the null are kept and
    // counted, giving 3 bindings.
    Json rows = Json::array({{{"citation_id", "c1"}}, 7, nullptr});
    Json bound = run_tool("citation.bind", {{"rows", rows}});
    ASSERT_EQ(bound["status"], "completed") << bound["last_error"];
    EXPECT_EQ(output_of(bound), Json({{"bindings", rows}}));
    EXPECT_EQ(record_of(bound)["summary"], Json({{"binding_count", 3}}));
    // An object in place of the array is not an error: the step completes with no bindings and a
    // count of 0.
    Json not_array = run_tool("citation.bind", {{"rows", {{"a", 1}}}});
    ASSERT_EQ(not_array["status"], "completed") << not_array["last_error"];
    EXPECT_EQ(output_of(not_array), Json({{"bindings", Json::array()}}));
    EXPECT_EQ(record_of(not_array)["summary"], Json({{"binding_count", 0}}));
}

}  // namespace
}  // namespace varnoth::testing
