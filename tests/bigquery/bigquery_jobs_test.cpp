// Asynchronous batch jobs: the insert body, the three summaries and their failures.
#include "bigquery_fixture.hpp"

namespace varnoth::testing {
namespace {

using fakes::FakeJson;

// The job id differs per submission, so it is read back from the sent body and then spliced into
// the expected summary. That ties the id the caller gets to the one the service was sent.
TEST_F(BigQueryTest, SubmitSendsABatchJobAndSummarisesIt) {
    Json summary = engine().submit_async_query_job("SELECT * FROM t");
    auto sent = fake.requests_to("jobs");
    ASSERT_EQ(sent.size(), 1u);
    // ordered_json keeps keys as they arrived, so the dump compared below also pins the order in
    // which the configuration was sent. Plain json would sort them and hide a change.
    auto body = nlohmann::ordered_json::parse(sent[0].body);
    EXPECT_EQ(body["configuration"].dump(),
              R"({"query":{"defaultDataset":{"datasetId":"sales","projectId":"proj"},"priority":"BATCH",)"
              R"("query":"SELECT * FROM t","useLegacySql":false}})");
    std::string job_id = body["jobReference"]["jobId"];
    EXPECT_TRUE(job_id.starts_with("varnoth_"));
    EXPECT_EQ(body["jobReference"]["location"], "EU");
    EXPECT_EQ(body["jobReference"]["projectId"], "proj");

    EXPECT_EQ(summary.dump(), R"({"jobId":")" + job_id + R"(","state":"PENDING","location":"EU","sqlPreview":"SELECT * FROM t"})");
}

// In UTF-8 "é" takes two bytes, so the third case sends 600 bytes and expects 240 characters, or
// 480 bytes. A cut at 240 bytes would leave only 120 characters. The first two cases fix the edge:
// 240 letters pass whole, 241 lose the last one, and no ellipsis is added.
TEST_F(BigQueryTest, SqlPreviewCountsCharacters) {
    std::string multibyte;
    for (int i = 0; i < 300; ++i) multibyte += "é";
    std::string preview240;
    for (int i = 0; i < 240; ++i) preview240 += "é";
    struct Case {
        std::string sql;
        std::string preview;
    };
    const std::vector<Case> cases = {
        {std::string(240, 'a'), std::string(240, 'a')},
        {std::string(241, 'a'), std::string(240, 'a')},
        {multibyte, preview240},
    };
    for (const auto& c : cases) EXPECT_EQ(engine().submit_async_query_job(c.sql)["sqlPreview"], c.preview);
}

TEST_F(BigQueryTest, OddInsertAnswersKeepTheJob) {
    // No job id in the answer: the id the client chose still names the job.
    fake.set_insert_answer({{"kind", "bigquery#job"}});
    // The canned answer replaces only what the client hears. The fake still stores the job under
    // the id it was sent, which is why the status call below finds it as PENDING while this
    // summary, given no status, says "unknown".
    Json summary = engine().submit_async_query_job("SELECT 1");
    std::string sent_id = nlohmann::json::parse(fake.requests_to("jobs").back().body)["jobReference"]["jobId"];
    EXPECT_EQ(summary["jobId"], sent_id);
    EXPECT_EQ(summary["state"], "unknown");
    EXPECT_EQ(engine().get_job_status_json(sent_id)["state"], "PENDING") << "the job exists on the service";

    // The service's own id and reported location do not replace the summary's location.
    fake.set_insert_answer({{"jobReference", {{"jobId", "svc_job"}, {"location", "asia-east1"}}}, {"status", {{"state", "RUNNING"}}}});
    // Here id and state come from the answer, but the location stays "EU", the one the fixture
    // registered for the dataset, although the answer says "asia-east1".
    summary = engine().submit_async_query_job("SELECT 1");
    EXPECT_EQ(summary["jobId"], "svc_job");
    EXPECT_EQ(summary["state"], "RUNNING");
    EXPECT_EQ(summary["location"], "EU");
}

TEST_F(BigQueryTest, StatusSummaryReencodesTheStatus) {
    fake.set_job("j 1/x", {{"jobReference", {{"jobId", "other"}}},
                           {"status",
                            {{"state", "DONE"},
                             {"errors", FakeJson::array({{{"message", "m"}, {"reason", "r"}, {"extra", 1}}})},
                             {"errorResult", {{"reason", "invalidQuery"}, {"location", "q"}, {"message", "bad"}, {"debugInfo", "d"}}}}}});
    // The summary names the id that was asked for, not the "other" inside the job. Re-encoding
    // sorts the keys and drops the unknown "extra" from the errors entry, while "debugInfo" in
    // errorResult is kept.
    Json status = engine().get_job_status_json("j 1/x");
    EXPECT_EQ(status.dump(),
              R"({"jobId":"j 1/x","state":"DONE","status":{"errorResult":{"debugInfo":"d","location":"q","message":"bad",)"
              R"("reason":"invalidQuery"},"errors":[{"message":"m","reason":"r"}],"state":"DONE"}})");
    auto sent = fake.requests().back();
    // The slash in the id must be escaped, or it would split the id into two path segments: "j
    // 1/x" is sent as "j+1%2Fx".
    EXPECT_EQ(sent.target, "/bigquery/v2/projects/proj/jobs/j+1%2Fx?location=EU");

    // A job without a status is not an error: the state becomes "unknown" and the status null.
    // Only an id the fake does not hold gives the 404 below.
    fake.set_job("bare", {{"id", "x"}});
    EXPECT_EQ(engine().get_job_status_json("bare").dump(), R"({"jobId":"bare","state":"unknown","status":null})");
    EXPECT_EQ(error_of([&] { engine().get_job_status_json("missing"); }),
              "BigQuery get_job failed: HTTP 404: Not found: Job missing");
}

TEST_F(BigQueryTest, CancelReturnsTheServicesAnswerInJobOrder) {
    std::string job_id = engine().submit_async_query_job("SELECT 1")["jobId"];
    Json answer = engine().cancel_job_status_json(job_id);
    EXPECT_EQ(fake.cancelled_jobs(), std::vector<std::string>{job_id});
    EXPECT_EQ(fake.requests().back().query.at("location"), "EU");
    std::vector<std::string> keys;
    // The keys are collected as iterated because their order is the point: a sorted object would
    // put "id" before "jobReference".
    for (auto& [k, v] : answer["job"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"configuration", "jobReference", "status", "id", "kind", "user_email"}));
    EXPECT_EQ(answer["job"]["status"]["state"], "DONE");
    EXPECT_EQ(answer["kind"], "bigquery#jobCancelResponse");
    EXPECT_EQ(error_of([&] { engine().cancel_job_status_json("missing"); }),
              "BigQuery cancel_job failed: HTTP 404: Not found: Job missing");
}

TEST_F(BigQueryTest, JobCallsPassLookupFailuresThrough) {
    // The dataset "gone" was never added to the fake, so the location lookup fails first. Each of
    // the three calls must report that failure, and the empty request list at the end shows that
    // none went on to the jobs endpoint.
    auto missing = engine("proj", "gone");
    for (auto call : std::vector<std::function<void()>>{[&] { missing.submit_async_query_job("SELECT 1"); },
                                                       [&] { missing.get_job_status_json("j"); },
                                                       [&] { missing.cancel_job_status_json("j"); }})
        EXPECT_TRUE(error_of(call).starts_with("Failed to get dataset location: "));
    EXPECT_TRUE(fake.requests_to("jobs").empty());
}

}  // namespace
}  // namespace varnoth::testing
