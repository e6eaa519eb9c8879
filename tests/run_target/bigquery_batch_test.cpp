// The BigQuery batch commands through the dispatcher: preconditions in their order, then the
// engine's job calls against the BigQuery fake.
#include "app_fixture.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// Sets the session's engine kind and the batch parameters straight in the application state, so a
// test can break one precondition at a time without going through a connect command.
class BigQueryBatchTest : public AppBigQueryTest {
protected:
    void session_kind(std::optional<std::string> kind) const {
        runtime->app->analytical_session->with([&](AnalyticalSessionSnapshot& s) { s.engine_kind = kind; });
    }
    void batch_params(const std::string& key) const {
        runtime->app->bigquery_batch->set(BigQueryBatchParams{"proj", "sales", key});
    }
};

// The checks run in a fixed order: engine kind, stored parameters, then the key. Each stage
// repairs the previous condition and breaks the next, so the message shows which check answered.
TEST_F(BigQueryBatchTest, PreconditionsInOrderBeforeAnyRequest) {
    const Json calls[] = {Json{{"name", "bigquery_batch_submit"}, {"args", {{"sql", "SELECT 1"}}}},
                          Json{{"name", "bigquery_batch_poll"}, {"args", {{"jobId", "j"}}}},
                          Json{{"name", "bigquery_batch_cancel"}, {"args", {{"jobId", "j"}}}}};
    // Valid parameters are in place first, so the engine kind is the one thing wrong in the loop
    // below, whether it is unset or names another engine.
    batch_params(key());
    for (std::optional<std::string> kind : {std::optional<std::string>(), std::optional<std::string>("postgres")}) {
        session_kind(kind);
        for (const auto& c : calls)
            EXPECT_EQ(error(c["name"], c["args"]),
                      c["name"].get<std::string>() + " requires the active analytical engine to be BigQuery.");
    }
    session_kind("bigquery");
    runtime->app->bigquery_batch->set(std::nullopt);
    for (const auto& c : calls)
        EXPECT_EQ(error(c["name"], c["args"]), "BigQuery batch parameters missing; reconnect BigQuery in the UI.");
    // This key is well-formed JSON but lacks the other fields of a service account, so it passes
    // the presence check and fails when the key is read.
    batch_params(R"({"type":"service_account"})");
    for (const auto& c : calls) EXPECT_EQ(error(c["name"], c["args"]).rfind("Bad service account key: ", 0), 0u);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BigQueryBatchTest, SubmitPollAndCancelPassTheEngineAnswersThrough) {
    session_kind("bigquery");
    batch_params(key());
    // 250 characters of which many are two-byte: the preview counts characters, not bytes.
    std::string sql = "SELECT '";
    while (sql.size() < 400) sql += "\xc3\xa9";
    sql += "'";
    Json submitted = ok("bigquery_batch_submit", {{"sql", sql}});
    EXPECT_EQ(submitted["location"], "EU");
    // The text is 8 ASCII characters, 196 two-byte ones and a closing quote: 205 characters in 401
    // bytes. substr stops at the end of the string, so the expected preview is the whole text; a
    // limit of 240 counted in bytes would have cut it.
    EXPECT_EQ(submitted["sqlPreview"], sql.substr(0, 8) + sql.substr(8, 232 * 2));
    auto insert = fake.requests_to("jobs").back();
    EXPECT_EQ(Json::parse(insert.body)["configuration"]["query"]["priority"], "BATCH");

    const std::string job = submitted["jobId"];
    // BigQuery reports a failed job as DONE with an errorResult. The poll has to hand that over as
    // an ordinary answer, not turn it into a command error.
    fake.set_job(job, {{"jobReference", {{"jobId", job}}},
                       {"status", {{"state", "DONE"}, {"errorResult", {{"reason", "invalidQuery"}, {"message", "bad"}}}}}});
    Json polled = ok("bigquery_batch_poll", {{"jobId", job}});
    EXPECT_EQ(polled["state"], "DONE");
    EXPECT_EQ(polled["status"]["errorResult"]["message"], "bad");

    ok("bigquery_batch_cancel", {{"jobId", job}});
    EXPECT_EQ(fake.cancelled_jobs(), std::vector<std::string>{job});
    // A job the service does not know is different: the lookup itself fails, so the command
    // returns an error.
    EXPECT_EQ(error("bigquery_batch_poll", {{"jobId", "never-made"}}).rfind("BigQuery get_job failed: ", 0), 0u);
}

}  // namespace
}  // namespace varnoth::testing
