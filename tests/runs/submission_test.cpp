// Submitting a saved pipeline through the dispatcher: the local run to its end, the lease, and a
// dispatch failure with its lines and proposal.
#include "memory/pipeline_run_store.hpp"
#include "memory/run_lease_store.hpp"
#include "runs/post_run_publish.hpp"
#include "runs/failed_run.hpp"
#include "runs/run_lock.hpp"
#include "runs/submission.hpp"
#include "run_fixture.hpp"

#include <filesystem>

namespace varnoth::testing {
namespace {

using Submission = RunTest;

TEST_F(Submission, ALocalRunEndsBeforeTheCommandReturnsAndFreesItsLease) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"kind", "sql"}, {"sql", "select 42 as answer"}}}),
                       {{"quarantine", {{"enabled", true}, {"partition", "q1"}}}}));
    // The blanks around the target id are trimmed before the lookup, and the row below stores the
    // bare id.
    const Json outcome = submit("p1", "  rt_local_stub ");
    EXPECT_EQ(outcome["status"], "succeeded");
    const std::string run_id = outcome["run_id"];
    EXPECT_TRUE(run_id.starts_with("pr_p1_"));
    // A local run has no outside job, so its external id is built from the run id itself.
    EXPECT_EQ(outcome["external_job_id"], "local:" + run_id);
    EXPECT_FALSE(outcome.contains("dry_run_report"));
    // The whole list is compared, so order counts too: the publish line comes after "Run
    // succeeded", which means publishing is looked at once the run has already ended.
    EXPECT_EQ(messages(run_id), (std::vector<std::string>{"Run queued",
                                                          "Local execution starting (embedded SQL engine (in-process, "
                                                          "chosen automatically))",
                                                          "Step a: executing", "Step a: ok (1 rows)", "Run succeeded",
                                                          "publish_skipped: no publish_target on spec"}));
    // The stored row is read as well as the command's answer, since later readers such as the
    // scheduler go by the table. The partition must appear both in its own column and in the
    // summary.
    const auto row = memory::get_pipeline_run(*kb_, run_id);
    EXPECT_EQ(row->status, "succeeded");
    EXPECT_EQ(row->quarantine_partition, "q1");
    EXPECT_EQ(row->run_target_id, "rt_local_stub");
    EXPECT_EQ(Json::parse(row->summary_json)["quarantine_partition"], "q1");
    // The count is taken right after the command returns, with no waiting: the lease must be gone
    // by then.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);

    // The runs share one lock file, so the folder does not grow with them.
    std::vector<std::string> lock_files;
    // The lock folder lies beside the database and takes its name from the database file.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "knowledge.db.run-locks"))
        lock_files.push_back(entry.path().filename().string());
    EXPECT_EQ(lock_files, std::vector<std::string>{"locks"});

    // The lease is free again, so the same pipeline runs a second time.
    EXPECT_EQ(submit("p1")["status"], "succeeded");
    // The seeded target over local files runs here too.
    const Json on_files = submit("p1", "rt_local_filesystem");
    EXPECT_EQ(on_files["status"], "succeeded") << on_files;
    EXPECT_EQ(memory::get_pipeline_run(*kb_, on_files["run_id"])->run_target_id, "rt_local_filesystem");
}

TEST_F(Submission, ALiveHolderOfTheSameTargetRefusesTheRun) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    save("p2", spec_of(Json::array({{{"id", "b"}, {"sql", "select 2"}}})));
    // Neither names a target dataset or sink: both write the same place.
    insert_run("pr_live", "running", "{}", "p2");
    // The key holds "_none" where a spec names no dataset and "_no_sink" where it names no sink.
    // The lease belongs to p2's run, so the submission of p1 shows that the conflict is about the
    // place written, not about the pipeline.
    kb_->acquire()->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES "
                            "('_none|curated|_no_sink', 'pr_live', 'p2')");
    EXPECT_EQ(error("submit_pipeline_run", {{"pipelineId", "p1"}, {"runTargetId", "rt_local_stub"}}),
              "ConcurrentPipelineConflict: active run holds lease for _none|curated|_no_sink");
    // Only pr_live is there: the refused submission leaves no run row behind, not even a failed
    // one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs"), 1);
}

TEST_F(Submission, RefusalsBeforeAnythingIsWritten) {
    // With p1 saved, the last two cases can fail on their target alone.
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    struct Case {
        const char* pipeline;
        const char* target;
        const char* error;
    } cases[] = {{"nope", "rt_local_stub", "pipeline not found"},
                 {"p1", "   ", "run_target_id is empty"},
                 {"p1", "rt_missing", "run target not found: rt_missing"}};
    for (const auto& c : cases)
        EXPECT_EQ(error("submit_pipeline_run", {{"pipelineId", c.pipeline}, {"runTargetId", c.target}}), c.error);
    // Checked after all three cases, so none of them may have left a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
}

// The target row exists, so the lookup succeeds and the run is queued under its lease. The kind is
// refused only at dispatch, which is why this error leaves a failed run behind while the refusals
// above leave nothing.
TEST_F(Submission, ADispatchFailureFailsTheRunQueuesOneProposalAndFreesTheLease) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    kb_->acquire()->execute(
        "INSERT INTO run_targets (run_target_id, kind, name, config_json) VALUES ('rt_odd', 'LOCAL_STUB', 'o', '{}')");
    EXPECT_EQ(error("submit_pipeline_run", {{"pipelineId", "p1"}, {"runTargetId", "rt_odd"}}),
              "unsupported run_target kind: LOCAL_STUB");
    const auto runs = memory::list_pipeline_runs(*kb_, "p1", 10);
    // The lines below index runs[0], so the test has to stop here if the list is empty.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "failed");
    EXPECT_EQ(messages(runs[0].run_id),
              (std::vector<std::string>{"Run queued", "Submit failed: unsupported run_target kind: LOCAL_STUB"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
    // The request id carries the run id and the failure class. The message mentions neither a
    // schema nor a column, so the class is runtime_failure. The count of 1 also rules out a second
    // proposal for the same run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals WHERE request_id = 'selfheal:" + runs[0].run_id +
                    ":runtime_failure' AND kind = 'pipeline_node' AND priority = 98 AND risk_tier = 'high'"),
              1);
}

TEST_F(Submission, CancelEndsALiveRunOnceAndFreesItsLease) {
    // The run's JSON names the key k1 and the lease row below uses the same one; the two have to
    // agree for the cancel to free the lease.
    insert_run("pr_q", "queued", R"({"lease_key":"k1"})");
    kb_->acquire()->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES ('k1', 'pr_q', 'p1')");

    EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", "pr_q"}}), true);
    EXPECT_EQ(memory::get_pipeline_run(*kb_, "pr_q")->status, "cancelled");
    EXPECT_EQ(messages("pr_q"), std::vector<std::string>{"Run cancelled by user"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
    // Already final, or unknown: nothing happens.
    EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", "pr_q"}}), false);
    EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", "pr_none"}}), false);
    EXPECT_EQ(messages("pr_q").size(), 1u);

    // A local run's end never overwrites the cancel that came first.
    memory::finish_local_pipeline_run(*kb_, "pr_q", "succeeded", "{}", {});
    // The late "succeeded" is dropped because the run is already final; otherwise a cancelled run
    // could turn into a success.
    EXPECT_EQ(memory::get_pipeline_run(*kb_, "pr_q")->status, "cancelled");
}

// An execution that does not stop within the cancel's wait (a step that ignores it) may still
// write: the run is cancelled, but its lease stays until the execution lets go of the run.
TEST_F(Submission, ACancelledRunWhoseExecutionRunsOnKeepsItsLease) {
    insert_run("pr_busy", "running", R"({"lease_key":"k1"})");
    kb_->acquire()->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES ('k1', 'pr_busy', 'p1')");
    // Holding the run's lock is what marks an execution as still going. The test takes it in the
    // place of a step that does not react to the cancel.
    auto execution = runs::RunLock::try_take(*kb_, "pr_busy");
    ASSERT_TRUE(execution);

    EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", "pr_busy"}}), true);
    EXPECT_EQ(status_of("pr_busy"), "cancelled");
    EXPECT_EQ(messages("pr_busy").back(), "The run's execution has not stopped yet; it keeps the lease until it does");
    // The status alone does not free the key: pr_busy is already cancelled, yet pr_next is refused
    // while the lock is held. Letting it in would allow two executions to write the same target.
    EXPECT_THROW(memory::acquire_pipeline_run_lease(*kb_, "k1", "pr_next", "p1"), memory::LeaseConflict);

    execution->release_ended();  // as its process ending would
    // The same call that threw above now goes through, and the lease row passes from pr_busy to
    // pr_next.
    memory::acquire_pipeline_run_lease(*kb_, "k1", "pr_next", "p1");
    EXPECT_EQ(kb_->acquire()->query_text("SELECT run_id FROM pipeline_run_leases WHERE lease_key = 'k1'"), "pr_next");
}

TEST_F(Submission, OnlyASucceededRunIsPublished) {
    // Both variables stand outside the block because they are read after the hook is gone.
    std::vector<std::string> published;
    std::string good;
    {
        // The hook records its calls in place of a real publish; the block limits it to these two
        // submissions.
        ScopedPublishHook hook([&](const KnowledgeBase&, const std::string& run_id, const std::string& workspace) {
            published.push_back(run_id + "@" + workspace);
        });
        save("good", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
        save("bad", spec_of(Json::array({{{"id", "a"}, {"sql", "select * from nowhere"}}})));
        good = submit("good")["run_id"];
        // A step that fails while running is reported as the outcome's status, whereas a dispatch
        // failure makes the command itself return an error.
        EXPECT_EQ(submit("bad")["status"], "failed");
    }
    EXPECT_EQ(published, std::vector<std::string>{good + "@default"});
}

// The first text contains both words and must come out as schema_mismatch, so the schema test has
// to run before the column test. Case is ignored in both, and a text with neither word falls to
// runtime_failure.
TEST(RunFailureClass, SchemaWinsOverColumnInAnyCase) {
    EXPECT_EQ(runs::classify_run_failure("Column x not in SCHEMA"), "schema_mismatch");
    EXPECT_EQ(runs::classify_run_failure("no such COLUMN: y"), "missing_column");
    EXPECT_EQ(runs::classify_run_failure("timeout"), "runtime_failure");
}

}  // namespace
}  // namespace varnoth::testing
