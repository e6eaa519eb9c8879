// Texts nested far past the JSON reader's limit on each agent road that reads one: the Director's
// plan, the re-plan check, a decomposition plan and a stored step input. Each must read as a text
// that is not JSON (its caller falls back or fails the step), never as a value the process
// recurses into.
#include "agent_fixture.hpp"
#include "fakes/trino_fake.hpp"
#include "query_engine/trino/trino_engine.hpp"
#include "memory/connection.hpp"
#include "sessions/analytical_session.hpp"

#include <string>
#include <vector>

namespace varnoth::testing {
namespace {

using DeepJson = AgentTest;

// 100,000 levels of arrays: far deeper than any stack can walk one frame a level.
std::string deep_array() { return std::string(100000, '[') + std::string(100000, ']'); }

TEST_F(DeepJson, ADirectorPlanFallsBackToTheClassifier) {
    reply(R"({"lane":"forecast","reasoning":"deep","planned_tools":[{"tool":"context.assemble","rationale":"r",)"
          R"("input_overrides":)" + deep_array() + "}]}");
    Json run = create("Total amount per order");
    EXPECT_EQ(run["lane"], "sql_bi");
    EXPECT_EQ(tools_of(run), (std::vector<std::string>{"generate_sql", "validate_sql_plan", "execute_query"}));
    const Json created = Json::parse(run["events"][1]["payload_json"].get<std::string>());
    EXPECT_EQ(created["director_reasoning"], "");
}

TEST_F(DeepJson, AReplanCheckKeepsThePlanAndTheStepCompletes) {
    use_orders_folder();
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}}), tool("chart.render")}));
    const std::string id = create("q")["run_id"];
    reply(R"({"replan":true,"reasoning":"deep","inject_steps":[{"tool":"generate_sql","x":)" + deep_array() + "}]}");
    Json view = step(id);
    EXPECT_EQ(view["status"], "running");
    EXPECT_EQ(view["steps"][0]["status"], "completed");
    EXPECT_EQ(tools_of(view), (std::vector<std::string>{"sample.representative", "chart.render"}));
    EXPECT_EQ(event_types(view).back(), "step_completed");
}

TEST_F(DeepJson, ADecompositionPlanFailsItsStep) {
    const std::string deep_plan = R"({"steps":)" + deep_array() + "}";
    reply(director_plan({tool("decompose_analysis"), tool("chart.render")}));
    const std::string id = create("q")["run_id"];
    reply(deep_plan);  // the strict reader's try
    reply(deep_plan);  // the lenient reader's
    Json view = step(id);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["steps"][0]["status"], "failed");
    EXPECT_EQ(view["steps"][0]["error_message"],
              "LLM strict JSON parse failed: recursion limit exceeded at line 1 column 137; fallback parse failed: "
              "LLM response did not contain valid JSON object");
    EXPECT_EQ(view["steps"][1]["status"], "pending");
}

// A stored input another writer left nested past the limit fails its step with the reader's text.
TEST_F(DeepJson, AStoredStepInputFailsItsStep) {
    reply(director_plan({tool("chart.render"), tool("citation.bind")}));
    const std::string id = create("q")["run_id"];
    kb_->acquire()->execute("UPDATE agent_steps SET input_json = ?1 WHERE run_id = ?2 AND step_index = 1",
                            {deep_array(), id});
    const std::string why = "Invalid step input JSON: recursion limit exceeded at line 1 column 129";
    EXPECT_EQ(error("execute_agent_next_step", {{"request", {{"run_id", id}, {"schema_json", kSchema}}}}), why);
    Json view = ok("get_agent_run", {{"runId", id}});
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["steps"][0]["status"], "failed");
    EXPECT_EQ(view["steps"][0]["error_message"], why);
}

// A Trino cell nested 125 levels, as deep as the reader takes a page: the step's output and its
// record wrap it a few levels deeper, and the run's own texts are still read back, so a comparison
// keeps the step's resolved SQL and row count.
TEST_F(DeepJson, AStepOutputWrappingADeepPeerValueIsReadBack) {
    fakes::TrinoFake trino;
    const std::string sql = "SELECT * FROM orders LIMIT 1";
    const Json cell = Json::parse(std::string(125, '[') + "1" + std::string(125, ']'));
    fakes::TrinoFake::Json page = {{"columns", Json::array({{{"name", "v"}, {"type", "json"}}})}};
    page["data"] = Json::array({Json::array({cell})});
    trino.script(sql, {page});
    TrinoSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<uint16_t>(trino.port());
    settings.catalog = "c";
    settings.schema = "s";
    install_engine(*runtime_->app, std::make_shared<TrinoEngine>(settings));
    reply(director_plan({tool("sample.representative", {{"sql", sql}})}));
    const std::string deep = create("q")["run_id"];
    Json view = step(deep);
    ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];

    use_orders_folder();
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders LIMIT 2"}})}));
    const std::string plain = create("q")["run_id"];
    step(plain);
    Json diff = ok("compare_agent_runs", {{"request", {{"left_run_id", deep}, {"right_run_id", plain}}}});
    EXPECT_EQ(diff["step_diffs"][0]["deltas"], Json::parse(R"j(["Resolved SQL differs","Row count differs (1 vs 2)"])j"));
}

}  // namespace
}  // namespace varnoth::testing
