// Remote runs after submission: each service's state words reduced to the run's lifecycle, and
// the poll and cancel of EMR Serverless and Glue runs against loopback fakes that recompute every
// SigV4 signature.
#include "fakes/broken_body_server.hpp"
#include "memory/run_lease_store.hpp"
#include "remote_run_fixture.hpp"
#include "runs/cancel.hpp"
#include "runs/post_run_publish.hpp"
#include "runs/remote_jobs.hpp"
#include "runs/run_lock.hpp"

#include <functional>

namespace varnoth::testing {
namespace {

using Kind = runs::RemoteLifecycleUpdate::Kind;

std::string describe(const runs::RemoteLifecycleUpdate& u) {
    const char* names[] = {"Running", "Queued", "Succeeded", "Failed", "Cancelled"};
    return std::string(names[static_cast<int>(u.kind)]) + (u.message.empty() ? "" : ": " + u.message);
}

TEST(RemoteStates, EachServiceWordAndUnlistedWordsFail) {
    struct Case {
        runs::RemoteLifecycleUpdate update;
        const char* expected;
    } cases[] = {
        {runs::bigquery_lifecycle("", "", ""), "Queued"},
        {runs::bigquery_lifecycle("RUNNING", "", ""), "Running"},
        {runs::bigquery_lifecycle("DONE", "", ""), "Succeeded"},
        {runs::bigquery_lifecycle("DONE", "Job was stopped", "stopped"), "Cancelled"},
        {runs::bigquery_lifecycle("DONE", "", "invalidQuery"), "Failed: invalidQuery"},
        {runs::bigquery_lifecycle("DONE", "bad column", "invalidQuery"), "Failed: bad column"},
        {runs::bigquery_lifecycle("DONE", "", "", true), "Failed: BigQuery job failed; its error result gives no message"},
        {runs::bigquery_lifecycle("unknown", "", ""), "Failed: Unhandled BigQuery state: unknown"},
        {runs::emr_lifecycle("SCHEDULED", ""), "Queued"},
        {runs::emr_lifecycle("CANCELLING", ""), "Running"},
        {runs::emr_lifecycle("SUCCESS", ""), "Succeeded"},
        {runs::emr_lifecycle("CANCELLED", ""), "Cancelled"},
        {runs::emr_lifecycle("FAILED", ""), "Failed: EMR Serverless job failed"},
        {runs::emr_lifecycle("FAILED", "OOM"), "Failed: OOM"},
        {runs::emr_lifecycle("running", ""), "Failed: Unhandled EMR Serverless state: running"},
        {runs::dataproc_lifecycle("PENDING", ""), "Queued"},
        {runs::dataproc_lifecycle("SUCCEEDED", ""), "Succeeded"},
        {runs::dataproc_lifecycle("FAILED", ""), "Failed: Dataproc batch failed"},
        {runs::dataproc_lifecycle("STATE_UNSPECIFIED", ""), "Failed: Unhandled Dataproc state: STATE_UNSPECIFIED"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.update), c.expected);
}

TEST_F(RemoteRuns, EmrPollsUntilTheJobEndsThenStops) {
    running("pr_emr", "aws_emr_serverless");
    emr.answer("poll", {200, R"({"jobRun":{"state":"CANCELLING"}})"});
    EXPECT_EQ(poll("pr_emr").status, "running");
    EXPECT_EQ(poll("pr_emr").status, "running");
    emr.answer("poll", {200, R"({"jobRun":{"state":"FAILED"}})"});
    EXPECT_EQ(poll("pr_emr").status, "failed");
    EXPECT_EQ(poll("pr_emr").status, "failed");  // ended: no request, no line
    EXPECT_EQ(emr.request_count(), 3);
    EXPECT_EQ(emr.requests().at(0).target, "/applications/app1/jobruns/jr1");
    EXPECT_TRUE(emr.refusals().empty());
    EXPECT_EQ(messages("pr_emr"), (std::vector<std::string>{"EMR Serverless job still running",
                                                            "EMR Serverless job still running",
                                                            "EMR Serverless job failed: EMR Serverless job failed"}));
    EXPECT_EQ(memory::list_pipeline_run_logs(*kb_, "pr_emr", 10)[0].detail_json, R"({"remote_state":"EMR Serverless"})");
    EXPECT_EQ(leases_of("pr_emr"), 0);
    EXPECT_TRUE(Json::parse(memory::get_pipeline_run(*kb_, "pr_emr")->summary_json).contains("duration_ms"));
}

TEST_F(RemoteRuns, PollErrorsLeaveTheRunAlone) {
    running("pr_http", "aws_emr_serverless");
    emr.answer("poll", {500, "boom"});
    running("pr_nojob", "aws_emr_serverless", std::nullopt);
    running("pr_gone", "aws_glue");
    kb_->acquire()->execute("UPDATE pipeline_runs SET run_target_id = 'rt_deleted' WHERE run_id = 'pr_gone'");
    running("pr_bq", "gcp_bigquery", "job_unknown");
    running("pr_dataproc", "gcp_dataproc", "b1");
    dataproc.answer("get_batch", {200, "<html>"});
    struct Case {
        const char* run_id;
        const char* error;
    } cases[] = {{"pr_http", "EMR Serverless GetJobRun HTTP 500: boom"},
                 {"pr_dataproc", "expected value at line 1 column 1"},  // the decoder's own text
                 {"pr_nojob", "missing external_job_id for EMR Serverless poll"},
                 {"pr_gone", "run target row missing"},
                 {"pr_bq", "BigQuery get_job failed: HTTP 404: Not found: Job job_unknown"}};
    for (const auto& c : cases) {
        try {
            poll(c.run_id);
            ADD_FAILURE() << c.run_id;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_EQ(status_of(c.run_id), "running");
        EXPECT_EQ(leases_of(c.run_id), 1);
        EXPECT_TRUE(messages(c.run_id).empty());
    }
}

// A DONE job fails whenever its status holds an error result, whatever the result holds; only
// the texts were read, so one without a message or a reason succeeded and published.
TEST_F(RemoteRuns, ABigQueryJobDoneWithAnErrorResultFails) {
    ScopedPublishHook no_publish(nullptr);
    struct Case {
        const char* job;
        fakes::FakeJson error_result;
        const char* status;
    } cases[] = {{"j_clean", nullptr, "succeeded"},
                 {"j_text", {{"message", "Resources exceeded"}}, "failed"},
                 {"j_bare", {{"location", "query"}}, "failed"},
                 {"j_empty", fakes::FakeJson::object(), "failed"},
                 {"j_odd", "quota", "failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        fakes::FakeJson status = {{"state", "DONE"}};
        if (!c.error_result.is_null()) status["errorResult"] = c.error_result;
        bigquery.set_job(c.job, {{"jobReference", {{"jobId", c.job}}}, {"status", status}});
        const std::string run_id = std::string("pr_") + c.job;
        running(run_id, "gcp_bigquery", c.job);
        EXPECT_EQ(poll(run_id).status, c.status);
    }
    EXPECT_EQ(messages("pr_j_bare").back(), "BigQuery job failed: BigQuery job failed; its error result gives no message");
    EXPECT_EQ(messages("pr_j_text").back(), "BigQuery job failed: Resources exceeded");
}

TEST_F(RemoteRuns, GlueStatesAndAStopThatIsAnsweredOrNot) {
    ScopedPublishHook no_publish(nullptr);  // each state's own line is the log's last
    struct Case {
        const char* state;
        const char* status;
        const char* line;
    } cases[] = {{"STOPPING", "running", "Glue job still running"},
                 {"STOPPED", "cancelled", "Glue job stopped"},
                 {"TIMEOUT", "failed", "Glue job timed out"},
                 {"SUCCEEDED", "succeeded", "Glue job succeeded"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string run_id = "pr_glue" + std::to_string(n++);
        running(run_id, "aws_glue");
        glue.answer("GetJobRun", {200, Json{{"JobRun", {{"JobRunState", c.state}}}}.dump()});
        EXPECT_EQ(poll(run_id).status, c.status) << c.state;
        EXPECT_EQ(messages(run_id).back(), c.line) << c.state;
    }

    // Cancel asks Glue once to stop the job run, and EMR with a DELETE.
    running("pr_stop", "aws_glue", "jr9");
    glue.answer("BatchStopJobRun", {200, "{}"});
    EXPECT_THROW(runs::cancel_pipeline_run(*kb_, keychain, "pr_stop"), runs::RemoteStopPending);
    const auto stops = glue.requests();
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(Json::parse(stops.back().body).dump(), R"({"JobName":"job1","JobRunIds":["jr9"]})");
    running("pr_emr_stop", "aws_emr_serverless");
    emr.answer("stop", {200, R"({"applicationId":"app1","jobRunId":"jr1"})"});
    EXPECT_THROW(runs::cancel_pipeline_run(*kb_, keychain, "pr_emr_stop"), runs::RemoteStopPending);
    const auto sent = emr.requests();
    ASSERT_EQ(sent.size(), 1u) << Json(messages("pr_emr_stop")).dump();
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_TRUE(emr.refusals().empty());
    EXPECT_TRUE(glue.refusals().empty());
}

// A stop the service did not take leaves the job writing: the run keeps its status and lease, and
// the page is told why. Answers outside 2xx count as failures too (EMR's and Dataproc's were not
// read), and so does a run target that cannot be read.
TEST_F(RemoteRuns, AStopThatFailsIsLoggedAndKeepsTheRunAndItsLease) {
    glue.answer("BatchStopJobRun", {400, R"({"__type":"EntityNotFoundException","message":"no such run"})"});
    const struct {
        const char* kind;
        const char* job;
        fakes::AwsServiceFake::Answer emr_stop;
        fakes::DataprocFake::Answer dataproc_stop;
        std::string failure;  // whole, or its start where it ends in "…"
    } cases[] = {
        {"aws_glue", "jr1", {}, {}, "EntityNotFoundException: no such run"},
        {"aws_emr_serverless", "jr1", {200, "", true}, {}, "read EMR Serverless response body: …"},
        {"aws_emr_serverless", "jr1", {500, "boom"}, {}, "EMR Serverless CancelJobRun HTTP 500: boom"},
        {"aws_emr_serverless", "jr1", {404, R"({"message":"gone"})"}, {},
         R"(EMR Serverless CancelJobRun HTTP 404: {"message":"gone"})"},
        {"gcp_dataproc", "b1", {}, {200, "", true}, "read Dataproc response body: …"},
        {"gcp_dataproc", "b1", {}, {400, "FAILED_PRECONDITION"}, "Dataproc delete-batch HTTP 400: FAILED_PRECONDITION"},
        {"gcp_bigquery", "job_unknown", {}, {}, "BigQuery cancel_job failed: HTTP 404: Not found: Job job_unknown"},
        {"deleted", "jr1", {}, {}, "run target rt_deleted not found"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string run_id = "pr_stop" + std::to_string(n++);
        SCOPED_TRACE(run_id + " " + c.failure);
        emr.answer("stop", c.emr_stop);
        dataproc.answer("delete_batch", c.dataproc_stop);
        const bool deleted = std::string(c.kind) == "deleted";
        running(run_id, deleted ? "aws_glue" : c.kind, c.job);
        if (deleted)
            kb_->acquire()->execute("UPDATE pipeline_runs SET run_target_id = 'rt_deleted' WHERE run_id = ?1", {run_id});
        const std::string said = error("cancel_pipeline_run", {{"runId", run_id}});
        EXPECT_TRUE(fakes::message_matches(said.substr(0, said.find(". The run stays")),
                                           "The remote job could not be stopped: " + c.failure))
            << said;
        EXPECT_NE(said.find("keeps its lease until a poll sees the job ended. Cancel again to retry the stop"),
                  std::string::npos)
            << said;
        EXPECT_EQ(status_of(run_id), "running");
        EXPECT_EQ(leases_of(run_id), 1);
        const auto lines = memory::list_pipeline_run_logs(*kb_, run_id, 10);
        ASSERT_EQ(lines.size(), 1u) << Json(messages(run_id)).dump();
        EXPECT_EQ(lines[0].level, "warn");
        EXPECT_TRUE(fakes::message_matches(lines[0].message, "Remote stop request failed: " + c.failure))
            << lines[0].message;
        EXPECT_EQ(Json::parse(lines[0].detail_json).value("error", ""),
                  lines[0].message.substr(std::string("Remote stop request failed: ").size()));
    }
    // A job the service still runs is asked again on the next Cancel; a stop it takes then leaves
    // the run to the poll, as a first stop taken does.
    bigquery.set_job("job_live", {{"jobReference", {{"jobId", "job_live"}}}, {"status", {{"state", "RUNNING"}}}});
    kb_->acquire()->execute("UPDATE pipeline_runs SET external_job_id = 'job_live' WHERE run_id = 'pr_stop6'");
    EXPECT_NE(error("cancel_pipeline_run", {{"runId", "pr_stop6"}}).find("Stop requested"), std::string::npos);
    EXPECT_EQ(bigquery.cancelled_jobs().back(), "job_live");
    EXPECT_EQ(status_of("pr_stop6"), "running");
    EXPECT_EQ(leases_of("pr_stop6"), 1);
    EXPECT_TRUE(emr.refusals().empty());
    EXPECT_TRUE(glue.refusals().empty());
    EXPECT_TRUE(dataproc.refusals().empty());
}

// Through the commands on one pipeline: while the job that could not be stopped may still write,
// a new run of the same pipeline is refused; the poll frees the lease once Glue reports the job
// ended. A service that stays unreachable is left by a second Cancel, which says what it costs.
TEST_F(RemoteRuns, ALeaseKeptAfterAFailedStopIsFreedByThePollOrASecondCancel) {
    ScopedPublishHook no_publish(nullptr);
    const std::string first = submit_glue_run_of_p1("jr_a");
    glue.answer("BatchStopJobRun", {500, R"({"__type":"InternalServiceException","message":"down"})"});
    EXPECT_NE(error("cancel_pipeline_run", {{"runId", first}}).find("could not be stopped"), std::string::npos);
    EXPECT_TRUE(lease_refuses_glue_run("p1"));
    glue.answer("GetJobRun", {200, R"({"JobRun":{"JobRunState":"STOPPING"}})"});
    EXPECT_EQ(poll(first).status, "running");
    EXPECT_EQ(leases_of(first), 1);
    glue.answer("GetJobRun", {200, R"({"JobRun":{"JobRunState":"STOPPED"}})"});
    EXPECT_EQ(poll(first).status, "cancelled");
    EXPECT_EQ(leases_of(first), 0);

    glue.answer("StartJobRun", {200, R"({"JobRunId":"jr_b"})"});
    const std::string second = submit("p1", "rt_aws_glue")["run_id"];
    EXPECT_NE(error("cancel_pipeline_run", {{"runId", second}}).find("could not be stopped"), std::string::npos);
    EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", second}}), true);
    EXPECT_EQ(status_of(second), "cancelled");
    EXPECT_EQ(leases_of(second), 0);
    const auto said = messages(second);
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[said.size() - 2], "Run cancelled by user");
    EXPECT_EQ(said.back(),
              "Lease released by force: remote job jr_b could not be stopped and may still be writing its target; "
              "a new run can now write the same target at the same time");
    glue.answer("StartJobRun", {200, R"({"JobRunId":"jr_c"})"});
    EXPECT_EQ(submit("p1", "rt_aws_glue")["status"], "running");
    EXPECT_TRUE(glue.refusals().empty());
}

// A stop the service takes ends the job some time later (Glue STOPPING, EMR and Dataproc
// CANCELLING, BigQuery's cancel still RUNNING): until the poll sees a final state the run keeps
// its lease, and then it ends cancelled. A job that never gets there is left by a second Cancel.
TEST_F(RemoteRuns, AStopTheServiceTookKeepsTheLeaseUntilThePollSeesTheJobEnd) {
    ScopedPublishHook no_publish(nullptr);
    glue.answer("BatchStopJobRun", {200, "{}"});
    emr.answer("stop", {200, R"({"applicationId":"app1","jobRunId":"jr1"})"});
    bigquery.set_job("job_live", {{"jobReference", {{"jobId", "job_live"}}}, {"status", {{"state", "RUNNING"}}}});
    const auto glue_state = [&](const char* state) {
        glue.answer("GetJobRun", {200, Json{{"JobRun", {{"JobRunState", state}}}}.dump()});
    };
    const auto emr_state = [&](const char* state) {
        emr.answer("poll", {200, Json{{"jobRun", {{"state", state}}}}.dump()});
    };
    const auto dataproc_state = [&](const char* state) { dataproc.answer("get_batch", {200, Json{{"state", state}}.dump()}); };
    const auto bigquery_state = [&](const char* state) {
        fakes::FakeJson status = {{"state", state}};
        if (std::string(state) == "DONE") status["errorResult"] = {{"reason", "stopped"}, {"message", "Job was stopped"}};
        bigquery.set_job("job_live", {{"jobReference", {{"jobId", "job_live"}}}, {"status", status}});
    };
    const struct {
        const char* kind;
        const char* job;
        std::function<void(const char*)> answer_poll;
        const char* stopping;
        const char* stopped;
        const char* line;
    } cases[] = {
        {"aws_glue", "jr1", glue_state, "STOPPING", "STOPPED", "Glue job stopped"},
        {"aws_emr_serverless", "jr1", emr_state, "CANCELLING", "CANCELLED", "EMR Serverless job cancelled"},
        {"gcp_dataproc", "b1", dataproc_state, "CANCELLING", "CANCELLED", "Dataproc job cancelled"},
        {"gcp_bigquery", "job_live", bigquery_state, "RUNNING", "DONE", "BigQuery job cancelled"},
    };
    for (const auto& c : cases) {
        const std::string run_id = std::string("pr_") + c.kind;
        SCOPED_TRACE(run_id);
        running(run_id, c.kind, c.job);
        EXPECT_EQ(error("cancel_pipeline_run", {{"runId", run_id}}),
                  "Stop requested: the run keeps its lease until the service reports the job stopped. Cancel again "
                  "to release the lease now, although the job may still be writing.");
        EXPECT_EQ(status_of(run_id), "running");
        EXPECT_THROW(memory::acquire_pipeline_run_lease(*kb_, "k_" + run_id, "pr_next", "p1"), memory::LeaseConflict);
        c.answer_poll(c.stopping);
        EXPECT_EQ(poll(run_id).status, "running");
        EXPECT_EQ(leases_of(run_id), 1);
        c.answer_poll(c.stopped);
        EXPECT_EQ(poll(run_id).status, "cancelled");
        EXPECT_EQ(leases_of(run_id), 0);
        EXPECT_EQ(messages(run_id).back(), c.line);
    }
    EXPECT_EQ(bigquery.cancelled_jobs(), std::vector<std::string>{"job_live"});

    // A job that ends otherwise after the stop was taken still ends the run cancelled, unpublished.
    running("pr_finished", "aws_glue");
    EXPECT_THROW(runs::cancel_pipeline_run(*kb_, keychain, "pr_finished"), runs::RemoteStopPending);
    glue_state("SUCCEEDED");
    EXPECT_EQ(poll("pr_finished").status, "cancelled");
    EXPECT_EQ(messages("pr_finished").back(),
              "Glue job succeeded; the run ends cancelled, as its stop was requested");
    EXPECT_EQ(leases_of("pr_finished"), 0);

    // A second Cancel of a job stuck stopping releases the lease by force, without a second stop.
    running("pr_stuck", "aws_emr_serverless");
    EXPECT_THROW(runs::cancel_pipeline_run(*kb_, keychain, "pr_stuck"), runs::RemoteStopPending);
    const int stops = emr.request_count();
    EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", "pr_stuck"}}), true);
    EXPECT_EQ(emr.request_count(), stops);
    EXPECT_EQ(status_of("pr_stuck"), "cancelled");
    EXPECT_EQ(leases_of("pr_stuck"), 0);
    EXPECT_EQ(messages("pr_stuck"),
              (std::vector<std::string>{
                  "Stop requested for remote job jr1; the run keeps its lease until the service reports the job stopped",
                  "Run cancelled by user",
                  "Lease released by force: remote job jr1 was asked to stop but the service has not reported it "
                  "stopped, so it may still be writing its target; a new run can now write the same target at the "
                  "same time"}));
    EXPECT_TRUE(emr.refusals().empty());
    EXPECT_TRUE(glue.refusals().empty());
    EXPECT_TRUE(dataproc.refusals().empty());
}

// Through the commands on one pipeline: while a job whose stop Glue took is still stopping, a new
// run of the same pipeline is refused; the poll frees the lease once Glue reports it stopped.
TEST_F(RemoteRuns, ANewRunWaitsForAStoppingJobOfTheSamePipeline) {
    ScopedPublishHook no_publish(nullptr);
    const std::string first = submit_glue_run_of_p1("jr_a");
    glue.answer("BatchStopJobRun", {200, "{}"});
    EXPECT_NE(error("cancel_pipeline_run", {{"runId", first}}).find("Stop requested"), std::string::npos);
    EXPECT_TRUE(lease_refuses_glue_run("p1"));
    glue.answer("GetJobRun", {200, R"({"JobRun":{"JobRunState":"STOPPING"}})"});
    EXPECT_EQ(poll(first).status, "running");
    EXPECT_TRUE(lease_refuses_glue_run("p1"));
    glue.answer("GetJobRun", {200, R"({"JobRun":{"JobRunState":"STOPPED"}})"});
    EXPECT_EQ(poll(first).status, "cancelled");
    glue.answer("StartJobRun", {200, R"({"JobRunId":"jr_b"})"});
    EXPECT_EQ(submit("p1", "rt_aws_glue")["status"], "running");
    EXPECT_TRUE(glue.refusals().empty());
}

// A Cancel that lands while the submission still waits for the service has no job id to stop:
// cancelling then would free the lease for a job the service is about to start.
TEST_F(RemoteRuns, ACancelDuringTheSubmissionKeepsTheLease) {
    running("pr_submitting", "aws_glue", std::nullopt);
    kb_->acquire()->execute("UPDATE pipeline_runs SET status = 'queued' WHERE run_id = 'pr_submitting'");
    {
        auto submission = runs::RunLock::try_take(*kb_, "pr_submitting");
        ASSERT_TRUE(submission);
        EXPECT_NE(error("cancel_pipeline_run", {{"runId", "pr_submitting"}})
                      .find("could not be stopped: the job is still being submitted"),
                  std::string::npos);
        EXPECT_EQ(status_of("pr_submitting"), "queued");
        EXPECT_EQ(leases_of("pr_submitting"), 1);
    }
    // Once the submission has let go without a job id, nothing was started: Cancel ends the run.
    EXPECT_EQ(ok("cancel_pipeline_run", {{"runId", "pr_submitting"}}), true);
    EXPECT_EQ(status_of("pr_submitting"), "cancelled");
    EXPECT_EQ(leases_of("pr_submitting"), 0);
    EXPECT_TRUE(glue.requests().empty());
}

TEST_F(RemoteRuns, AGlueRunIsSubmittedRunningAndEndsAtThePoll) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    glue.answer("StartJobRun", {200, R"({"JobRunId":"jr_77"})"});
    const Json outcome = submit("p1", "rt_aws_glue");
    EXPECT_EQ(outcome["status"], "running");
    EXPECT_EQ(outcome["external_job_id"], "jr_77");
    EXPECT_EQ(Json::parse(glue.requests().back().body).dump(), R"({"JobName":"job1"})");
    const std::string run_id = outcome["run_id"];
    EXPECT_EQ(messages(run_id), (std::vector<std::string>{"Run queued", "Glue StartJobRun ok (job_run_id=jr_77)"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 1);  // held until the job ends

    std::vector<std::string> published;
    {
        ScopedPublishHook hook(
            [&](const KnowledgeBase&, const std::string& id, const std::string&) { published.push_back(id); });
        glue.answer("GetJobRun", {200, R"({"JobRun":{"JobRunState":"SUCCEEDED"}})"});
        EXPECT_EQ(poll(run_id).status, "succeeded");
    }
    EXPECT_EQ(published, std::vector<std::string>{run_id});
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
    EXPECT_TRUE(glue.refusals().empty());
}

}  // namespace
}  // namespace varnoth::testing
