// Texts past the store's 256 KiB limit that a model or a peer hands a run: a Director plan that
// would not fit is a bad plan like any other, a step output is kept cut to fit, and a tool's long
// error is the step's own failure, never the store's refusal of it.
#include "agent_fixture.hpp"
#include "agentic/kept_texts.hpp"

#include <fstream>
#include <string>
#include <vector>

namespace varnoth::testing {
namespace {

using OversizedTexts = AgentTest;

const std::string kHuge(300000, 'x');

TEST_F(OversizedTexts, ADirectorPlanThatWouldNotFitFallsBackToTheClassifier) {
    struct Case {
        const char* label;
        Json plan;
    };
    const std::vector<Case> cases = {
        {"reasoning", {{"lane", "forecast"}, {"reasoning", kHuge}, {"planned_tools", {tool("context.assemble")}}}},
        {"a step input", {{"lane", "forecast"}, {"planned_tools", {tool("context.assemble", {{"note", kHuge}})}}}},
        {"lane", {{"lane", kHuge}, {"planned_tools", {tool("context.assemble")}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reply(c.plan.dump());
        Json run = create("Total amount per order");
        EXPECT_EQ(run["lane"], "sql_bi");
        EXPECT_EQ(tools_of(run), (std::vector<std::string>{"generate_sql", "validate_sql_plan", "execute_query"}));
        EXPECT_EQ(Json::parse(run["events"][1]["payload_json"].get<std::string>())["director_reasoning"], "");
    }
}

// A child's plan too: the spawn goes on with the classifier's plan for it.
TEST_F(OversizedTexts, AChildPlanThatWouldNotFitFallsBackToTheClassifier) {
    use_orders_folder();
    reply(Json{{"lane", "sql_bi"}, {"reasoning", "split"}, {"planned_tools", {tool("context.assemble")}},
               {"spawn_subagents", true}, {"subagent_goals", {"describe the data"}}}
              .dump());
    const std::string id = create("overview")["run_id"];
    reply(Json{{"lane", kHuge}, {"planned_tools", {tool("context.assemble")}}}.dump());
    reply("```sql\nSELECT COUNT(*) AS n FROM orders\n```");  // the classifier plan's generate_sql
    Json view = step(id);
    ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];
    const std::string child_id = Json::parse(view["steps"][0]["output_json"].get<std::string>())["child_run_ids"][0];
    Json child = ok("get_agent_run", {{"runId", child_id}});
    EXPECT_LT(child["lane"].get<std::string>().size(), 64u);
    EXPECT_EQ(tools_of(child), (std::vector<std::string>{"generate_sql", "validate_sql_plan", "execute_query"}));
}

// A result whose 1,100 column names alone come to 264 KB: the step completes with an output and
// an output record cut to fit, each marked, instead of failing with the store's refusal.
TEST_F(OversizedTexts, AStepOutputPastTheLimitIsKeptCut) {
    {
        std::ofstream wide(data_ / "wide.csv");
        for (int i = 0; i < 1100; ++i) wide << (i ? "," : "") << std::string(236, 'c') << 1000 + i;
        wide << "\n";
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 1100; ++i) wide << (i ? "," : "") << row << (i == 1099 ? "\n" : "");
    }
    ok("configure_local_engine", {{"path", data_.path().string()}});
    Json view = run_tool("sample.representative", {{"sql", "SELECT * FROM wide"}});
    ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];
    EXPECT_EQ(view["status"], "completed");
    const std::string output = view["steps"][0]["output_json"];
    EXPECT_LE(output.size(), 262144u);
    Json kept = Json::parse(output);
    EXPECT_EQ(kept["truncated_for_size"], true);
    EXPECT_GT(kept["columns"].size(), 0u);
    EXPECT_LT(kept["columns"].size(), 1100u);
    Json record = record_of(view);
    EXPECT_EQ(record["truncated_for_size"], true);
    EXPECT_EQ(record["tool"], "sample.representative");
}

// Only arrays are shortened: a text or a member never is, since a later step runs a SQL text or
// reads a key as it stands, so an output whose weight is a text is not kept (its step fails).
TEST_F(OversizedTexts, OnlyArraysAreShortenedToFit) {
    struct Case {
        const char* label;
        Json output;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"rows", {{"sql", "SELECT 1"}, {"rows", Json(std::vector<Json>(40000, Json::array({1234567})))}}, true},
        {"rows nested in a member", {{"result", {{"rows", Json(std::vector<std::string>(2000, std::string(200, 'r')))}}}}, true},
        {"one SQL text", {{"sql", kHuge}, {"rows", Json::array({1})}}, false},
        {"a top-level array", Json(std::vector<int>(100000, 12345)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto kept = kept_output_text(c.output.dump());
        ASSERT_EQ(kept.has_value(), c.kept);
        if (!kept) continue;
        EXPECT_LE(kept->size(), 262144u);
        EXPECT_GT(kept->size(), 200000u) << "only what is needed goes";
        const Json value = Json::parse(*kept);
        if (value.is_object()) {
            EXPECT_EQ(value["truncated_for_size"], true);
            if (c.output.contains("sql")) {
                EXPECT_EQ(value["sql"], c.output["sql"]);
            }
        }
    }
    EXPECT_EQ(kept_output_text("{\"a\":1}"), "{\"a\":1}") << "a text that fits is kept as it is";
}

// An engine error that quotes a literal of 262,000 bytes, as much as a step's input can hold: the
// step fails with that error, cut, where its error record had been refused by the store.
TEST_F(OversizedTexts, AToolErrorPastTheLimitFailsTheStepWithItsOwnText) {
    use_orders_folder();
    Json view = run_tool("sample.representative",
                         {{"sql", "SELECT CAST('" + std::string(262000, 'x') + "' AS INTEGER) AS v"}});
    ASSERT_EQ(view["steps"][0]["status"], "failed");
    const std::string error = view["last_error"];
    EXPECT_NE(error.find("xxxx"), std::string::npos) << error.substr(0, 200);
    EXPECT_EQ(error.size(), 32u * 1024);
    EXPECT_EQ(view["steps"][0]["error_message"], error);
    EXPECT_EQ(view["steps"][0]["artifacts"][1]["phase"], "error");
    EXPECT_EQ(event_types(view).back(), "step_failed");
    // The input record repeats the input, which the step row keeps: past the limit it leaves it out.
    const Json input = Json::parse(view["steps"][0]["artifacts"][0]["payload_json"].get<std::string>());
    EXPECT_EQ(input["input"], nullptr);
    EXPECT_EQ(input["truncated_for_size"], true);
}

}  // namespace
}  // namespace varnoth::testing
