// A pipeline that names its connection runs only on that connection's engine, whatever road
// submits it: the run commands, a poll that takes a run over, and the scheduler's tick.
#include "memory/pipeline_run_store.hpp"
#include "memory/temp_dir.hpp"
#include "run_fixture.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth::testing {
namespace {

// Sets up two saved folder profiles and a pipeline bound to wh_a, then submits, polls or ticks
// that pipeline while different engines are active. Commands go through the session, and the tests
// read runs, logs and leases back from the same knowledge base to see what a refusal left behind.
// Setup activates no engine, so a test that expects a run to succeed must first activate a profile
// or configure a folder. The expected refusal texts come from one helper, which keeps the wording
// the same for each way of submitting.
class ConnectionRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // Each folder has a table the other lacks, so a run on the wrong one would fail, not pass.
        std::ofstream(folder_a.path() / "only_a.csv") << "id\n1\n2\n";
        std::ofstream(folder_b.path() / "only_b.csv") << "id\n7\n";
        rt.save_profile("wh_a", "local", {{"path", folder_a.path().string()}}, std::nullopt, "A");
        rt.save_profile("wh_b", "local", {{"path", folder_b.path().string()}}, std::nullopt, "B");
        save("named", spec_of(Json::array({{{"id", "s"}, {"kind", "sql"}, {"sql", "select count(*) from only_a"}}}),
                              {{"default_connection_id", "wh_a"}}));
    }
    // The command takes the specification as JSON text inside its JSON arguments, hence the dump.
    void save(const std::string& id, const Json& spec) {
        rt.ok("upsert_pipeline_spec", {{"pipelineId", id}, {"name", id}, {"specJson", spec.dump()}});
    }
    // The tests rely on the newest run coming first, and the limit of 50 is far above what they
    // create.
    std::vector<memory::PipelineRunRow> runs_of(const std::string& pipeline) {
        return memory::list_pipeline_runs(rt.kb(), pipeline, 50);
    }
    // The connection is fixed as wh_a, and `active` supplies the middle clause. With "no engine is
    // active" the text reads: pipeline 'named' runs against connection 'wh_a', but no engine is
    // active: activate 'wh_a' to run it.
    std::string refusal(const std::string& pipeline, const std::string& active) {
        return "pipeline '" + pipeline + "' runs against connection 'wh_a', but " + active +
               ": activate 'wh_a' to run it";
    }
    // The cron expression matches every minute, so the result does not depend on when the test
    // runs. The reply lists the ids of the pipelines that the tick ran.
    Json tick(const std::string& pipeline) {
        return rt.ok("tick_pipeline_scheduler",
                     {{"schedulesJson", Json::array({{{"pipelineId", pipeline}, {"cron", "*/1 * * * *"}}}).dump()}});
    }

    // Declared before the session and therefore destroyed after it, so the folders outlive an
    // engine that still reads from them.
    TempDir folder_a, folder_b;
    SessionRuntime rt;
};

TEST_F(ConnectionRuns, TheNamedConnectionRunsAndEveryOtherEngineIsRefusedBeforeAnythingIsWritten) {
    const std::string submit = R"({"pipelineId":"named","runTargetId":"rt_local_stub"})";
    // With dryRun false this command really executes the pipeline, so it has to meet the same
    // check as a submit.
    const Json phase3 = {{"pipelineId", "named"}, {"dryRun", false}};
    // No engine yet, then a folder typed in, then the other profile.
    EXPECT_EQ(rt.error("submit_pipeline_run", Json::parse(submit)), refusal("named", "no engine is active"));
    rt.ok("configure_local_engine", {{"path", folder_a.path().string()}});  // the same folder, but no profile
    EXPECT_EQ(rt.error("run_pipeline_phase3_stub", phase3),
              refusal("named", "the active engine was not built from a saved connection (or it cannot be told which)"));
    rt.ok("activate_profile", {{"profileKey", "wh_b"}});
    EXPECT_EQ(rt.error("submit_pipeline_run", Json::parse(submit)),
              refusal("named", "the active engine is connection 'wh_b'"));
    EXPECT_EQ(rt.error("run_pipeline_phase3_stub", phase3), refusal("named", "the active engine is connection 'wh_b'"));
    EXPECT_TRUE(runs_of("named").empty());
    // A lease left by a refused run could stand in the way of the later submits, so the refusal
    // must come before one is taken.
    EXPECT_EQ(rt.kb().acquire()->query_int("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
    for (const auto& [event, payload] : rt.events().events()) EXPECT_NE(event, "pipeline:run_completed") << payload;
    // The refusal switched nothing.
    EXPECT_EQ(rt.ok("get_analytical_session")["activeProfileKey"], "wh_b");

    rt.ok("activate_profile", {{"profileKey", "wh_a"}});
    // The same arguments that were refused above now succeed; only the active profile has changed.
    EXPECT_EQ(rt.ok("submit_pipeline_run", Json::parse(submit))["status"], "succeeded");
    EXPECT_EQ(rt.ok("run_pipeline_phase3_stub", phase3)["status"], "succeeded");
    // A dry run executes nothing and needs no engine of its own.
    rt.ok("activate_profile", {{"profileKey", "wh_b"}});
    EXPECT_EQ(rt.ok("run_pipeline_phase3_stub", {{"pipelineId", "named"}, {"dryRun", true}})["status"], "dry_run_ok");

    // The same key in another workspace is another profile.
    rt.ok("activate_profile", {{"profileKey", "wh_a"}});
    const std::string other = rt.kb().create_workspace("Other", std::nullopt, std::nullopt).workspace_id;
    // Changing the workspace leaves the engine active. Its key still reads wh_a, so a comparison
    // of keys alone would let the run through.
    rt.kb().set_active_workspace(other);
    EXPECT_EQ(rt.error("submit_pipeline_run", Json::parse(submit)),
              refusal("named", "the active engine is connection 'wh_a' of another workspace"));
}

TEST_F(ConnectionRuns, APipelineNamingNoConnectionRunsOnWhateverIsActive) {
    save("free", spec_of(Json::array({{{"id", "s"}, {"kind", "sql"}, {"sql", "select count(*) from only_b"}}}),
                         {{"default_connection_id", ""}}));
    // The table only_b exists in this profile's folder alone, so success shows that the query ran
    // on the active engine.
    rt.ok("activate_profile", {{"profileKey", "wh_b"}});
    EXPECT_EQ(rt.ok("submit_pipeline_run", {{"pipelineId", "free"}, {"runTargetId", "rt_local_stub"}})["status"],
              "succeeded");
    // An engine without a profile is refused for a pipeline bound to a connection, but is good
    // enough for one that names none.
    rt.ok("configure_local_engine", {{"path", folder_b.path().string()}});
    EXPECT_EQ(rt.ok("submit_pipeline_run", {{"pipelineId", "free"}, {"runTargetId", "rt_local_stub"}})["status"],
              "succeeded");
}

TEST_F(ConnectionRuns, AConnectionThatDoesNotReadIsRefused) {
    // The shape check passes over a value that is not text; it cannot say which engine is meant.
    save("odd", spec_of(Json::array({{{"id", "s"}, {"kind", "sql"}, {"sql", "select 1"}}}),
                        {{"default_connection_id", 5}}));
    // The active engine is a valid one and the query needs no table, so the malformed connection
    // value is the only thing left to refuse.
    rt.ok("activate_profile", {{"profileKey", "wh_a"}});
    EXPECT_EQ(rt.error("submit_pipeline_run", {{"pipelineId", "odd"}, {"runTargetId", "rt_local_stub"}}),
              "pipeline 'odd' was not run: its default_connection_id is integer `5`, not a connection key");
    EXPECT_TRUE(runs_of("odd").empty());
}

TEST_F(ConnectionRuns, APollDoesNotTakeARunOverOnAnotherEngine) {
    memory::PipelineRunRow row;
    // The row goes straight into the store as a queued run with an empty lease key, so no submit
    // has checked its connection and the poll has to do it.
    row.run_id = "r_left";
    row.pipeline_id = "named";
    row.mode = "execute";
    row.status = "queued";
    row.summary_json = R"({"run_target_kind":"local_stub","lease_key":""})";
    memory::insert_pipeline_run(rt.kb(), row);
    rt.ok("activate_profile", {{"profileKey", "wh_b"}});
    EXPECT_EQ(rt.error("poll_pipeline_run", {{"runId", "r_left"}}),
              refusal("named", "the active engine is connection 'wh_b'"));
    // The refused poll must leave the run queued. Marking it failed would stop the later poll,
    // under the right profile, from finishing the same run.
    EXPECT_EQ(memory::get_pipeline_run(rt.kb(), "r_left")->status, "queued");
    rt.ok("activate_profile", {{"profileKey", "wh_a"}});
    EXPECT_EQ(rt.ok("poll_pipeline_run", {{"runId", "r_left"}})["status"], "succeeded");
}

TEST_F(ConnectionRuns, TheTickRecordsARefusalOnceAndRunsOnceTheConnectionIsActive) {
    rt.ok("activate_profile", {{"profileKey", "wh_b"}});
    // A refusal is not an error of the tick itself: the command succeeds and returns an empty
    // list, and the refusal appears only in the run history.
    EXPECT_EQ(tick("named"), Json::array());
    EXPECT_EQ(tick("named"), Json::array());
    auto runs = runs_of("named");
    // Two ticks with the same reason leave one row. The assertion stops the test here on another
    // count, because the lines below index the first element.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "failed");
    const auto lines = memory::list_pipeline_run_logs(rt.kb(), runs[0].run_id, 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Scheduled run refused: " + refusal("named", "the active engine is connection 'wh_b'"));

    // Another reason is recorded once more; the same one again adds nothing.
    rt.ok("configure_local_engine", {{"path", folder_b.path().string()}});
    // The engine now comes from a typed folder, not from wh_b, so the reason differs. The first
    // tick adds a second row and the next one adds none.
    tick("named");
    tick("named");
    EXPECT_EQ(runs_of("named").size(), 2u);

    rt.ok("activate_profile", {{"profileKey", "wh_a"}});
    // The earlier refusals, though stored as failed runs, do not keep the schedule from running
    // once wh_a is active.
    EXPECT_EQ(tick("named"), Json::parse(R"(["named"])"));
    runs = runs_of("named");
    // Two recorded refusals and one real run make three, with the real run first as the newest.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].status, "succeeded");
}

}  // namespace
}  // namespace varnoth::testing
