// The pipeline tools' SQL on BigQuery reaches only the dry-run job of the loopback BigQuery fake:
// its estimate becomes the check's bytes, rows and cost; nothing is run.
#include "agent_fixture.hpp"
#include "app_fixture.hpp"
#include "sessions/analytical_session.hpp"

namespace varnoth::testing {
namespace {

class PipelineOnBigQuery : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        fake_.trust_service_account(test_account());
        fake_.add_dataset("proj", "sales", "EU");
        bigquery::set_default_endpoints(fake_endpoints(fake_));
        runtime_->app->bigquery_batch->set(
            BigQueryBatchParams{"proj", "sales", test_account().key_json(fake_.token_uri())});
        install_engine(*runtime_->app, std::make_shared<KindOnlyEngine>("bigquery"));
    }
    void TearDown() override {
        runtime_->app->bigquery_batch->set(std::nullopt);
        bigquery::set_default_endpoints(std::nullopt);
        AgentTest::TearDown();
    }
    fakes::BigQueryFake fake_;
};

TEST_F(PipelineOnBigQuery, SqlIsOnlyDryRun) {
    fake_.set_dry_run_answer({200, R"({"statistics":{"totalBytesProcessed":"10737418240"}})"});
    for (const char* tool : {"pipeline.validate", "pipeline.dry_run"}) {
        SCOPED_TRACE(tool);
        Json view = run_tool(tool, {{"pipeline_id", "p"}, {"sql", "SELECT a.x FROM a CROSS JOIN b"}});
        ASSERT_EQ(view["status"], "completed") << view["last_error"];
        Json out = output_of(view);
        EXPECT_EQ(out["valid"], true);
        EXPECT_EQ(out["estimatedBytes"], 10737418240);
        EXPECT_EQ(out["estimatedRows"], 10737418240 / 200);
        EXPECT_DOUBLE_EQ(out["costUsdProxy"].get<double>(), 0.048828125);
        EXPECT_EQ(out["softWarnings"].size(), 1u);
        EXPECT_EQ(record_of(view)["rationale"], "Pipeline SQL validated via engine dry-run (M5)");
    }
    fake_.set_dry_run_answer({400, R"({"error":{"code":400,"message":"Unrecognized name: nope"}})"});
    Json refused = output_of(run_tool("pipeline.dry_run", {{"pipeline_id", "p"}, {"sql", "SELECT nope FROM t"}}));
    EXPECT_EQ(refused["valid"], false);
    EXPECT_EQ(refused["dryRunError"], "Unrecognized name: nope");
    EXPECT_EQ(refused["estimatedBytes"], 0);

    // Every job the fake saw was a dry run; no query was started.
    auto jobs = fake_.requests_to("jobs");
    ASSERT_EQ(jobs.size(), 3u);
    for (const auto& job : jobs)
        EXPECT_EQ(nlohmann::json::parse(job.body)["configuration"]["dryRun"], true) << job.body;
    EXPECT_TRUE(fake_.requests_to("queries").empty());
}

// SQL that no dry run looked at (an engine kind without one, BigQuery without its batch
// parameters) is not valid; it was reported valid with the dry run's confidence.
TEST_F(PipelineOnBigQuery, SqlNoDryRunLookedAtIsNotValid) {
    struct Case {
        const char* kind;
        bool batch;
        const char* engine;
    } cases[] = {{"postgresql", true, "postgresql_explain_skipped"},
                 {"trino", true, "trino_explain_skipped"},
                 {"mongodb", true, "mongodb_no_dryrun"},
                 {"bigquery", false, "bigquery_unconfigured"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        install_engine(*runtime_->app, std::make_shared<KindOnlyEngine>(c.kind));
        if (!c.batch) runtime_->app->bigquery_batch->set(std::nullopt);
        Json view = run_tool("pipeline.validate", {{"pipeline_id", "p"}, {"sql", "SELECT x FROM t"}});
        ASSERT_EQ(view["status"], "completed") << view["last_error"];
        const Json out = output_of(view);
        EXPECT_EQ(out["valid"], false);
        EXPECT_EQ(out["dryRunError"], std::string("not validated: the engine has no dry run (") + c.engine + ")");
        EXPECT_EQ(record_of(view)["rationale"], "Pipeline SQL not validated: the engine has no dry run");
    }
    EXPECT_TRUE(fake_.requests_to("jobs").empty());
}

}  // namespace
}  // namespace varnoth::testing
