// Remote submission against loopback fakes: the script staged in S3 or Cloud Storage, the job
// created on EMR Serverless, Dataproc or BigQuery, then polled or cancelled; the shadow check of a
// BigQuery script; and the failures that leave the run "failed" with its lease free.
#include "query_engine/bigquery/information_schema.hpp"
#include "remote_run_fixture.hpp"
#include "run_target/run_targets.hpp"
#include "runs/cancel.hpp"
#include "runs/submission.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth::testing {
namespace {

// The object name expected for the first run of p1 in a test. Its number, 1797551999999, comes
// back in the EMR client token and in the Dataproc batch id, so the exact comparisons below need a
// clock that gives this very value at the first submission.
const std::string kScript = "varnoth-scripts/p1-1797551999999.py";

class RemoteSubmission : public RemoteRuns {
protected:
    void SetUp() override {
        RemoteRuns::SetUp();
        save("p1", spec_of(Json::array({{{"id", "totals"}, {"sql", "select region, sum(amount) as total from orders group by region"}}})));
    }
    static Json body_of(const std::string& text) { return Json::parse(text); }
    // Run ids end with their start millisecond, each later than the last.
    std::string latest_run() {
        // The ids are sorted as text, so the newest comes first as long as the part before the
        // number stays the same. Tests need this when a submission ends in an error and so returns
        // no run id. An empty table gives "".
        return kb_->acquire()->query_text("SELECT run_id FROM pipeline_runs ORDER BY run_id DESC LIMIT 1").value_or("");
    }
};

TEST_F(RemoteSubmission, EmrRunIsStagedInS3StartedAndEndsAtThePoll) {
    emr.answer("submit", {200, R"({"applicationId":"app1","jobRunId":"jr42","arn":"arn:jr"})"});
    const Json outcome = submit("p1", "rt_aws_emr_serverless");
    EXPECT_EQ(outcome["status"], "running");
    EXPECT_EQ(outcome["external_job_id"], "jr42");
    const auto staged = s3.object(kScript);
    ASSERT_TRUE(staged);
    EXPECT_NE(staged->find("sum(amount)"), std::string::npos);
    const auto sent = emr.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/applications/app1/jobruns");
    // Compared as text, so key order and spacing count too. The entry point must name the object
    // staged above, or the job would start without its script.
    EXPECT_EQ(sent[0].body, R"({"executionRoleArn":"arn:role","jobDriver":{"sparkSubmit":{"entryPoint":"s3://bucket/)" +
                                kScript + R"("}},"clientToken":"varnoth-1797551999999-0"})");
    const std::string run_id = outcome["run_id"];
    EXPECT_EQ(messages(run_id), (std::vector<std::string>{"Run queued", "EMR Serverless StartJobRun ok (jobRunId=jr42)"}));
    EXPECT_EQ(memory::list_pipeline_run_logs(*kb_, run_id, 10)[1].detail_json, R"({"emr_serverless_job_run_id":"jr42"})");
    // A started job may still write, so the run holds its lease until a poll sees the job end;
    // below, SUCCESS takes the count from 1 to 0.
    EXPECT_EQ(leases_of(run_id), 1);

    emr.answer("poll", {200, R"({"jobRun":{"state":"SUCCESS"}})"});
    EXPECT_EQ(poll(run_id).status, "succeeded");
    EXPECT_EQ(leases_of(run_id), 0);
    EXPECT_TRUE(emr.refusals().empty());
    EXPECT_EQ(s3.rejected_signatures(), 0);

    // A configured name and overrides go between the driver and the client token.
    configure("rt_aws_emr_serverless",
              {{"configured", true}, {"region", "eu-west-1"}, {"application_id", "app1"},
               {"execution_role_arn", "arn:role"}, {"s3_staging_bucket", "bucket"}, {"name", "nightly"},
               {"configuration_overrides", {{"monitoringConfiguration", Json::object()}}}});
    submit("p1", "rt_aws_emr_serverless");
    const Json body = body_of(emr.requests().back().body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    // The order can be checked because Json keeps keys as they were inserted; sorted keys would
    // put clientToken first.
    EXPECT_EQ(keys, (std::vector<std::string>{"executionRoleArn", "jobDriver", "name", "configurationOverrides",
                                              "clientToken"}));
}

TEST_F(RemoteSubmission, DataprocRunUploadsTheScriptAndCreatesABatchWithAMintedId) {
    // The key lives in the keychain only; submission must complete the configuration with it.
    run_target::upsert_run_target(*kb_, keychain, "rt_gcp_dataproc", "gcp_dataproc", "Dataproc",
                                  Json{{"configured", true}, {"project_id", "proj"}, {"region", "europe-west1"},
                                       {"staging_bucket", "stage"}, {"batch_id_prefix", "Nightly_Run"},
                                       {"service_account_key_json", test_account().key_json(dataproc.token_uri())}}
                                      .dump());
    const Json outcome = submit("p1", "rt_gcp_dataproc");
    // The prefix "Nightly_Run" is put in lower case and its underscore becomes a hyphen; then come
    // the millisecond number and a suffix that must be aaaaaa here. The id is made on this side
    // and sent as batchId, not taken from the service's answer.
    const std::string batch_id = "nightly-run-1797551999999-aaaaaa";
    EXPECT_EQ(outcome["status"], "running");
    EXPECT_EQ(outcome["external_job_id"], batch_id);
    const auto uploads = dataproc.uploads();
    ASSERT_EQ(uploads.count("stage/" + kScript), 1u);
    EXPECT_NE(uploads.at("stage/" + kScript).find("sum(amount)"), std::string::npos);
    const auto sent = dataproc.job_requests();
    // Upload first, batch second: the batch names the uploaded script, which must exist by the
    // time the job starts. The token request is not in this list; token_grants() holds it.
    ASSERT_EQ(sent.size(), 2u);
    // The slash inside the object name is sent as %2F because the name is a query value; the fake
    // files the upload under the plain slash.
    EXPECT_EQ(sent[0].target, "/upload/storage/v1/b/stage/o?uploadType=media&name=varnoth-scripts%2Fp1-1797551999999.py");
    EXPECT_EQ(sent[1].target, "/v1/projects/proj/locations/europe-west1/batches?batchId=" + batch_id);
    EXPECT_EQ(sent[1].body, R"({"pysparkBatch":{"mainPythonFileUri":"gs://stage/)" + kScript + R"("}})");
    EXPECT_EQ(sent[0].authorization, sent[1].authorization);
    EXPECT_EQ(dataproc.token_grants(), std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer"});
    const std::string run_id = outcome["run_id"];
    EXPECT_EQ(messages(run_id).back(), "Dataproc CreateBatch ok (batchId=" + batch_id + ")");

    dataproc.answer("get_batch", {200, R"({"state":"RUNNING"})"});
    EXPECT_EQ(poll(run_id).status, "running");
    EXPECT_EQ(dataproc.job_requests().back().target, "/v1/projects/proj/locations/europe-west1/batches/" + batch_id);
    // Cancel sends the DELETE and then throws, because the service has not yet confirmed the stop.
    // The run ends with the poll that reads CANCELLED, and its lease is free after that.
    EXPECT_THROW(runs::cancel_pipeline_run(*kb_, keychain, run_id), runs::RemoteStopPending);
    EXPECT_EQ(dataproc.job_requests().back().method, "DELETE");
    dataproc.answer("get_batch", {200, R"({"state":"CANCELLED"})"});
    EXPECT_EQ(poll(run_id).status, "cancelled");
    EXPECT_EQ(leases_of(run_id), 0);
    EXPECT_TRUE(dataproc.refusals().empty());
}

TEST_F(RemoteSubmission, BigQueryRunInsertsOneScriptJobThatThePollAndCancelFollow) {
    const Json outcome = submit("p1", "rt_gcp_bigquery");
    EXPECT_EQ(outcome["status"], "running");
    const std::string job_id = outcome["external_job_id"];
    const auto inserts = bigquery.requests_to("jobs");
    ASSERT_EQ(inserts.size(), 1u);
    // The script itself travels in the job insert, where the other two services get the address of
    // a staged file.
    const std::string script = body_of(inserts[0].body)["configuration"]["query"]["query"];
    EXPECT_NE(script.find("sum(amount)"), std::string::npos);
    const std::string run_id = outcome["run_id"];
    EXPECT_EQ(messages(run_id).back(), "BigQuery jobs.insert ok (jobId=" + job_id + ")");
    EXPECT_EQ(memory::list_pipeline_run_logs(*kb_, run_id, 10).back().detail_json,
              Json({{"bigquery_job_id", job_id}, {"script_bytes", script.size()}}).dump());

    EXPECT_EQ(poll(run_id).status, "running");  // the inserted job is PENDING
    // DONE with no error beside it in the status counts as success.
    bigquery.set_job(job_id, {{"status", {{"state", "DONE"}}}});
    EXPECT_EQ(poll(run_id).status, "succeeded");
    EXPECT_EQ(leases_of(run_id), 0);

    // This second job is not set to DONE, which gives cancel a live job to stop.
    const std::string second = submit("p1", "rt_gcp_bigquery")["run_id"];
    const std::string second_job = memory::get_pipeline_run(*kb_, second)->external_job_id.value_or("");
    EXPECT_THROW(runs::cancel_pipeline_run(*kb_, keychain, second), runs::RemoteStopPending);
    EXPECT_EQ(bigquery.cancelled_jobs(), std::vector<std::string>{second_job});
    EXPECT_EQ(status_of(second), "running");  // until the poll sees the job DONE
    EXPECT_TRUE(bigquery.refused_tokens().empty());
}

TEST_F(RemoteSubmission, BigQueryScriptIsPlannedOnlyAgainstTheTargetDataset) {
    // The fake answers the schema query for proj and sales with a header row and one column,
    // orders.id. That is all the planner can know of the table when the engine is on sales.
    bigquery.set_query(bigquery::schema_query_text("proj", "sales"),
                       {{"table_name", "column_name", "data_type", "is_nullable"}, {{"orders", "id", "INT64", "NO"}}});
    // The engine as the application installs it: wrapped to keep its key out of errors.
    auto submit_on = [&](const std::string& dataset) {
        const std::string key = test_account().key_json(bigquery.token_uri());
        SecretValues hidden;
        hidden.add(key);
        auto engine = with_secret_scrubbing(std::make_shared<BigQueryEngine>("proj", dataset, key, bigquery_endpoints()),
                                            hidden);
        return runs::submit_pipeline_run_execution(*kb_, engine, "p1", "rt_gcp_bigquery", &keychain);
    };
    // orders has no amount column: the job is never inserted.
    std::string error;
    try {
        submit_on("sales");
    } catch (const Error& e) {
        error = e.what();
    }
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test. Had
    // submit_on not thrown, error would still be empty and the test would stop here.
    ASSERT_EQ(error.rfind("shadow_validation_failed: ", 0), 0u) << error;
    EXPECT_TRUE(bigquery.requests_to("jobs").empty());
    const std::string failed = latest_run();
    EXPECT_EQ(messages(failed), (std::vector<std::string>{"Run queued", error, "Submit failed: " + error}));
    EXPECT_EQ(Json::parse(memory::list_pipeline_run_logs(*kb_, failed, 10)[1].detail_json).value("kind", ""),
              "planning_error");
    EXPECT_EQ(leases_of(failed), 0);

    // An engine on another dataset says nothing about the target's tables.
    EXPECT_EQ(submit_on("scratch").status, "running");
    // One job in total: the refused submission on sales added none.
    EXPECT_EQ(bigquery.requests_to("jobs").size(), 1u);
}

TEST_F(RemoteSubmission, FailuresEndTheRunFailedWithTheServiceText) {
    // The cases share one fixture and run in order, so what one arranges lasts into the next, and
    // each failure must free the lease of p1 for the following submission. The case that replaces
    // the EMR configuration is thus the last for EMR, and the one that overwrites p1 comes at the
    // very end.
    struct Case {
        const char* target;
        std::function<void()> arrange;
        std::string error;  // a prefix
    } cases[] = {
        {"rt_aws_emr_serverless", [&] { emr.answer("submit", {200, "{}"}); },
         "EMR Serverless StartJobRun did not return jobRunId"},
        {"rt_aws_emr_serverless", [&] { emr.answer("submit", {200, "not json"}); },
         "expected ident at line 1 column 2"},
        {"rt_aws_emr_serverless", [&] { emr.answer("submit", {400, R"({"message":"bad role"})"}); },
         R"(EMR Serverless StartJobRun HTTP 400: {"message":"bad role"})"},
        {"rt_aws_emr_serverless",
         [&] {
             configure("rt_aws_emr_serverless", {{"configured", true}, {"region", "eu-west-1"}, {"application_id", "app1"},
                                                 {"execution_role_arn", "arn:role"}, {"s3_staging_bucket", "../etc"}});
         },
         R"(EMR Serverless s3_staging_bucket is not a valid bucket name: "../etc")"},
        {"rt_gcp_dataproc", [&] { dataproc.answer("upload", {403, "denied"}); }, "GCS upload HTTP 403: denied"},
        {"rt_gcp_dataproc",
         [&] {
             // The case before left the upload at 403; it has to succeed again or create_batch
             // would not be reached.
             dataproc.answer("upload", {200, "{}"});
             dataproc.answer("create_batch", {409, "exists"});
         },
         "Dataproc create-batch HTTP 409: exists"},
        {"rt_gcp_bigquery",
         [&] {
             // The dataset's location is looked up before the job is inserted, so this case fails
             // there and sends no job request.
             configure("rt_gcp_bigquery", {{"configured", true}, {"project_id", "proj"}, {"dataset_id", "gone"},
                                           {"service_account_key_json", test_account().key_json(bigquery.token_uri())}});
         },
         "BigQuery job insert failed: Failed to get dataset location: "},
        {"rt_gcp_bigquery", [&] { save("p1", spec_of(Json::array({{{"id", "py"}, {"kind", "python"}, {"python", "x = 1"}}}))); },
         ""},
    };
    for (auto& c : cases) {
        c.arrange();
        // The new variable hides the fixture's method of the same name even in its own
        // initialiser, hence this->.
        const std::string error = this->error("submit_pipeline_run", {{"pipelineId", "p1"}, {"runTargetId", c.target}});
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.target << ": " << error;
        const std::string run_id = latest_run();
        EXPECT_EQ(status_of(run_id), "failed") << error;
        EXPECT_EQ(messages(run_id).back(), "Submit failed: " + error);
        EXPECT_EQ(leases_of(run_id), 0);
    }
    // Nothing reached BigQuery for a script it cannot run.
    EXPECT_TRUE(bigquery.requests_to("jobs").empty());
}

// The service has the job once it answers: a knowledge base that then refuses the run's move to
// "running" must not fail the run, which would free the lease while the job writes. The job id is
// kept when it can be, and the poll follows the job to its end.
TEST_F(RemoteSubmission, AJobAcceptedButNotRecordedKeepsTheLeaseForThePoll) {
    // Puts a null hook in place of the application's publish step while the test runs; the
    // destructor installs that step again for the tests that follow.
    ScopedPublishHook no_publish(nullptr);
    // The trigger stops just the change to 'running': inserting the run as queued and the later
    // change to succeeded both pass. ABORT undoes the statement and hands its text, disk I/O
    // error, to the caller, where it turns up in the message below.
    kb_->acquire()->execute("CREATE TRIGGER refuse_running BEFORE UPDATE OF status ON pipeline_runs "
                            "WHEN NEW.status = 'running' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    glue.answer("StartJobRun", {200, R"({"JobRunId":"jr_77"})"});
    const std::string said = error("submit_pipeline_run", {{"pipelineId", "p1"}, {"runTargetId", "rt_aws_glue"}});
    EXPECT_EQ(said, "Glue StartJobRun ok (job_run_id=jr_77), but the run could not be marked running: disk I/O error. "
                    "The job id is kept on the run, and so is its lease: a poll follows the job to its end, and "
                    "Cancel stops it.");
    const std::string run_id = latest_run();
    const auto row = memory::get_pipeline_run(*kb_, run_id);
    EXPECT_EQ(row->status, "queued");
    // The id is stored although the status was not, so it must be written by a statement the
    // trigger does not stop. One update of both columns would have been undone as a whole.
    EXPECT_EQ(row->external_job_id, "jr_77");
    EXPECT_EQ(leases_of(run_id), 1);
    EXPECT_EQ(messages(run_id), (std::vector<std::string>{"Run queued", "Submit incomplete: " + said}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals"), 0);
    // The lease has to keep a second run of p1 out, since the first job may still be writing.
    EXPECT_TRUE(lease_refuses_glue_run("p1"));
    glue.answer("GetJobRun", {200, R"({"JobRun":{"JobRunState":"SUCCEEDED"}})"});
    EXPECT_EQ(poll(run_id).status, "succeeded");
    EXPECT_EQ(leases_of(run_id), 0);

    // Not even the id could be written: the run still keeps the lease, and the page is told the
    // job to stop by hand.
    kb_->acquire()->execute("CREATE TRIGGER refuse_job_id BEFORE UPDATE OF external_job_id ON pipeline_runs "
                            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    glue.answer("StartJobRun", {200, R"({"JobRunId":"jr_88"})"});
    const std::string lost = error("submit_pipeline_run", {{"pipelineId", "p1"}, {"runTargetId", "rt_aws_glue"}});
    // The row cannot hold jr_88 while both triggers are in force, so this message is where the
    // user learns which job to stop.
    EXPECT_NE(lost.find("nor could the job id be recorded: disk full. The run keeps its lease; stop job jr_88 in "
                        "the service before you cancel the run."),
              std::string::npos)
        << lost;
    EXPECT_EQ(status_of(latest_run()), "queued");
    EXPECT_EQ(leases_of(latest_run()), 1);
    EXPECT_TRUE(glue.refusals().empty());
}

}  // namespace
}  // namespace varnoth::testing
