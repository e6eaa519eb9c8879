// Polling: a run that ended is returned as it is, a local run left behind is taken over, and a run
// whose execution is alive (here or in another process) is left alone until that process dies.
#include "memory/run_lease_store.hpp"
#include "run_fixture.hpp"
#include "runs/poll.hpp"
#include "runs/run_lock.hpp"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace varnoth::testing {
namespace {

class Poll : public RunTest {
protected:
    Json poll(const std::string& run_id) { return ok("poll_pipeline_run", {{"runId", run_id}}); }

    // A queued local run of p1, as a submission that died before executing it leaves it.
    void leave_queued(const std::string& run_id) {
        insert_run(run_id, "queued", R"({"lease_key":"_none|curated|_no_sink","run_target_kind":"local_stub"})");
        kb_->acquire()->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES "
                                "('_none|curated|_no_sink', ?1, 'p1')",
                                {run_id});
    }
};

TEST_F(Poll, EndedRunsComeBackAsTheyAreAndUnknownIdsFail) {
    insert_run("pr_done", "succeeded", R"({"run_target_kind":"local_stub"})");
    const Json row = poll("pr_done");
    EXPECT_EQ(row["status"], "succeeded");
    EXPECT_TRUE(row["last_polled_at"].is_string());
    EXPECT_TRUE(messages("pr_done").empty());
    EXPECT_EQ(error("poll_pipeline_run", {{"runId", "pr_none"}}), "pipeline run not found");

    // No kind, or a summary that is not JSON: nothing to do.
    insert_run("pr_odd", "running", "not json");
    EXPECT_EQ(poll("pr_odd")["status"], "running");
}

TEST_F(Poll, ALocalRunLeftQueuedIsExecutedAndItsLeaseFreed) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    leave_queued("pr_left");
    const Json row = poll("pr_left");
    EXPECT_EQ(row["status"], "succeeded");
    EXPECT_EQ(messages("pr_left").back(), "Run completed (poll path)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);

    // Its spec gone: every poll fails and the run stays live.
    leave_queued("pr_orphan");
    kb_->acquire()->execute("DELETE FROM pipeline_specs WHERE pipeline_id = 'p1'");
    EXPECT_EQ(error("poll_pipeline_run", {{"runId", "pr_orphan"}}), "pipeline not found");
    EXPECT_EQ(status_of("pr_orphan"), "queued");
}

TEST_F(Poll, ARunWhoseLockIsHeldIsOnlyStamped) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    leave_queued("pr_live");
    auto held = runs::RunLock::try_take(*kb_, "pr_live");
    ASSERT_TRUE(held);
    const Json row = poll("pr_live");
    EXPECT_EQ(row["status"], "queued");
    EXPECT_TRUE(row["last_polled_at"].is_string());
    EXPECT_TRUE(messages("pr_live").empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 1);
}

// A local run whose final write the store refuses ends "failed" with the reason on either road:
// left "running", every poll would execute it again.
TEST_F(Poll, ALocalRunWhoseFinalWriteIsRefusedEndsFailedOnEitherRoad) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    kb_->acquire()->execute("CREATE TRIGGER refuse_final BEFORE UPDATE OF summary_json ON pipeline_runs "
                            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    struct Case {
        const char* road;
        const char* line;  // the start of the run's error line
    } cases[] = {{"poll", "Run failed (poll path): "}, {"submit", "Submit failed: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        std::string run_id = "pr_refused";
        if (std::string(c.road) == "poll") {
            leave_queued(run_id);
            EXPECT_NE(error("poll_pipeline_run", {{"runId", run_id}}).find("disk I/O error"), std::string::npos);
        } else {
            EXPECT_NE(error("submit_pipeline_run", {{"pipelineId", "p1"}, {"runTargetId", "rt_local_stub"}}).find("disk I/O error"),
                      std::string::npos);
            run_id = memory::list_pipeline_runs(*kb_, "p1", 1).at(0).run_id;
        }
        EXPECT_EQ(status_of(run_id), "failed");
        const auto lines = messages(run_id);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(c.line); }), 1)
            << Json(lines).dump();
        EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
        // The next poll finds it ended and runs nothing.
        EXPECT_EQ(poll(run_id)["status"], "failed");
        EXPECT_EQ(messages(run_id).size(), lines.size());
    }
}

// A helper process runs a pipeline whose step sleeps; killed mid-step, it leaves the run running,
// and the next poll runs it to its end.
TEST_F(Poll, ARunWhoseProcessWasKilledIsTakenOverByTheNextPoll) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    const std::string db = (dir_ / "knowledge.db").string();
    const char* argv[] = {RUNS_HELPER, "submit-slow", db.c_str(), "p1", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, RUNS_HELPER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    const std::string run_id = run_reaching("p1", "Step a: executing");
    ASSERT_FALSE(run_id.empty()) << "the helper never reached its step";
    const auto lines_before = messages(run_id).size();
    EXPECT_EQ(poll(run_id)["status"], "running");
    EXPECT_EQ(messages(run_id).size(), lines_before);

    ::kill(pid, SIGKILL);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFSIGNALED(wstatus));

    EXPECT_EQ(poll(run_id)["status"], "succeeded");
    EXPECT_EQ(messages(run_id).back(), "Run completed (poll path)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
}

}  // namespace
}  // namespace varnoth::testing
