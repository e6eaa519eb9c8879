// A run is bound to the engine it began on: once another engine is installed, a step that would
// run or check the run's SQL fails with the reason, and nothing of it reaches the new engine.
// Both engines are real embedded engines over two folders, installed by the configure command.
#include "agent_fixture.hpp"

#include <chrono>
#include <thread>

namespace varnoth::testing {
namespace {

class EngineBinding : public AgentTest {
protected:
    // The second folder: the same table with five rows, so an answer from it shows.
    void use_other_folder() {
        std::ofstream(other_ / "orders.csv") << "id,amount\n1,100\n2,200\n3,300\n4,400\n5,500\n";
        ok("configure_local_engine", {{"path", other_.path().string()}});
    }
    // A run whose SQL is written by its first step, on the engine active now; its second step
    // is `then`.
    std::string written_on_first_folder(const Json& then) {
        reply(director_plan({tool("generate_sql"), then}));
        const std::string id = create("count orders")["run_id"];
        reply("```sql\nSELECT count(*) AS n FROM orders\n```");
        EXPECT_EQ(step(id)["steps"][0]["status"], "completed");
        return id;
    }
    static bool changed(const Json& view) {
        return view["last_error"].is_string() &&
               view["last_error"].get<std::string>().rfind("The active engine changed since this run began", 0) == 0;
    }
    TempDir other_;
};

// Each run writes its SQL on the first folder, then the second is installed before the step
// that would run or check it.
TEST_F(EngineBinding, AStepAfterAnotherEngineIsInstalledFailsAndRunsNothingOnIt) {
    const std::string sql = "SELECT count(*) AS n FROM orders";
    const std::vector<std::pair<std::string, Json>> cases = {
        {"execute_query", Json::object()},
        {"validate_sql_plan", Json::object()},
        {"sample.representative", {{"sql", sql}}},
        {"sql.explain_plan", {{"sql", sql}}},
        {"cost.estimate", {{"sql", sql}}},
        {"pipeline.validate", {{"pipeline_id", "p"}, {"sql", sql}}},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        use_orders_folder();
        const std::string id = written_on_first_folder(tool(name, input));
        use_other_folder();
        Json view = step(id);
        EXPECT_EQ(view["status"], "failed");
        EXPECT_TRUE(changed(view)) << view["last_error"];
        EXPECT_EQ(view["steps"][1]["status"], "failed");
        EXPECT_EQ(view["steps"][1]["output_json"], nullptr);
    }

    // Installing the first folder again is another install: the run stays refused.
    use_orders_folder();
    const std::string id = written_on_first_folder(tool("execute_query"));
    use_other_folder();
    use_orders_folder();
    EXPECT_TRUE(changed(step(id)));

    // A run begun on the new engine runs there.
    use_other_folder();
    Json fresh = step(written_on_first_folder(tool("execute_query")));
    ASSERT_EQ(fresh["status"], "completed") << fresh["last_error"];
    EXPECT_EQ(output_of(fresh, 1)["rows"], Json::parse("[[5]]"));
}

// A step that writes SQL is refused once another engine is installed, before any model call: the
// SQL would be written for the engine the run began on, and never run.
TEST_F(EngineBinding, AStepThatWritesSqlAfterAnotherEngineIsInstalledCallsNoModel) {
    const std::vector<std::pair<std::string, Json>> cases = {
        {"generate_sql", Json::object()},
        {"sql.rewrite", {{"sql", "SELECT id FROM orders"}}},
        {"decompose_analysis", Json::object()},
        {"director.spawn_subagents", {{"subagent_goals", {"count orders"}}}},
        {"dashboard.draft", Json::object()},
        {"dashboard.auto", Json::object()},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        use_orders_folder();
        const std::string id = written_on_first_folder(tool(name, input));
        use_other_folder();
        const size_t calls = fake_->request_count();
        Json view = step(id);
        EXPECT_EQ(fake_->request_count(), calls) << "a model call was spent";
        EXPECT_EQ(view["status"], "failed");
        EXPECT_TRUE(changed(view)) << view["last_error"];
        EXPECT_EQ(view["steps"][1]["output_json"], nullptr);
    }
}

// A run is bound to the engine its schema was read from, when the caller says by its epoch: one
// asked for after another engine was installed is refused as stale, before any model is called.
TEST_F(EngineBinding, ARunAskedForAtAnEarlierEpochIsRefusedAsStale) {
    use_orders_folder();
    const Json first = ok("get_analytical_session")["epoch"];
    use_other_folder();
    const size_t calls = fake_->request_count();
    const Json stale = {{"request", {{"goal", "count orders"}, {"schema_json", kSchema}, {"client_session_epoch", first}}}};
    EXPECT_EQ(error("create_agent_run", stale).rfind("Stale analytical session", 0), 0u);
    EXPECT_EQ(fake_->request_count(), calls);

    reply(director_plan({tool("generate_sql"), tool("execute_query")}));
    const Json now = {{"request",
                       {{"goal", "count orders"}, {"schema_json", kSchema},
                        {"client_session_epoch", ok("get_analytical_session")["epoch"]}}}};
    const std::string id = ok("create_agent_run", now)["run_id"];
    reply("```sql\nSELECT count(*) AS n FROM orders\n```");
    step(id);
    const Json done = step(id);
    ASSERT_EQ(done["status"], "completed") << done["last_error"];
    EXPECT_EQ(output_of(done, 1)["rows"], Json::parse("[[5]]"));
}

// The engine changes while a decomposed analysis is under way, between its two queries: the
// second is not run on the new engine and the step fails, keeping no output.
TEST_F(EngineBinding, AnEngineInstalledWhileAStepWorksStopsItsLaterQueries) {
    use_orders_folder();
    reply(director_plan({tool("execute_decomposed_analysis")}));
    const std::string id = create("orders in two steps")["run_id"];
    const Json plan = {{"assumptions", {"a"}},
                       {"steps", {{{"id", 1}, {"title", "first"}, {"intent", "i"}, {"query_hint", "h"}},
                                  {{"id", 2}, {"title", "second"}, {"intent", "i"}, {"query_hint", "h"}}}},
                       {"merge_strategy", "join"}};
    reply(plan.dump());
    reply("```sql\nSELECT id FROM orders\n```");
    const size_t before_second = fake_->request_count() + 2;
    // The second query's writer answers late, so the install lands while the step waits on it.
    fake_->script_chat({200, fake_->chat_reply("```sql\nSELECT id FROM orders\n```"), std::chrono::milliseconds(3000)});

    Json view;
    std::thread worker([&] { view = step(id); });
    for (int waited = 0; fake_->request_count() <= before_second && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    use_other_folder();
    worker.join();

    EXPECT_EQ(view["status"], "failed");
    EXPECT_TRUE(changed(view)) << view["last_error"];
    EXPECT_EQ(view["steps"][0]["output_json"], nullptr);
    EXPECT_EQ(fake_->request_count(), before_second + 1) << "no re-plan check after the refused step";
}

}  // namespace
}  // namespace varnoth::testing
