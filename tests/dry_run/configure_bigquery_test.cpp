// configure_bigquery_engine through the dispatcher.
#include "app_fixture.hpp"

#include "query_engine/bigquery/information_schema.hpp"
#include "sessions/analytical_session.hpp"

namespace varnoth::testing {
namespace {

class ConfigureBigQueryTest : public AppBigQueryTest {
protected:
    ConfigureBigQueryTest() {
        // Two tables are served in this order, and the command is expected to return their names
        // in the same order, not sorted.
        fake.set_query(bigquery::schema_query_text("proj", "sales"),
                       {{"table_name", "column_name", "data_type", "is_nullable"},
                        {{"orders", "id", "INT64", "NO"}, {"customers", "id", "INT64", "NO"}}});
    }
    // The command uses camelCase argument names, unlike the snake_case keys of a saved profile.
    Json args(const std::string& project, const std::string& dataset, const std::string& key) const {
        return {{"projectId", project}, {"datasetId", dataset}, {"serviceAccountKey", key}};
    }
};

TEST_F(ConfigureBigQueryTest, ChecksComeFirstInOrder) {
    // Project and key are both blank here, so the answer shows that the project is checked first.
    EXPECT_EQ(error("configure_bigquery_engine", args("  ", "sales", " ")), "Project ID is required");
    // Tabs and newlines count as blank too.
    EXPECT_EQ(error("configure_bigquery_engine", args("proj", "sales", "\n\t ")), "Service account key is required");
    // Both refusals happen before any network traffic.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ConfigureBigQueryTest, SuccessInstallsTheEngineAndKeepsTheParametersAsReceived) {
    uint64_t epoch = current_epoch(*runtime->app);
    // The key still works with the padding around it, yet the stored copy below keeps every extra
    // character.
    std::string padded_key = "  " + key() + "\n";
    EXPECT_EQ(ok("configure_bigquery_engine", args("proj", "sales", padded_key)),
              Json::parse(R"(["orders","customers"])"));
    EXPECT_EQ(runtime->app->active_engine->get()->engine_kind(), "bigquery");
    auto params = runtime->app->bigquery_batch->get();
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->service_account_key_json, padded_key);
    EXPECT_EQ(params->project_id, "proj");
    // One successful configuration moves the epoch by exactly one.
    EXPECT_EQ(current_epoch(*runtime->app), epoch + 1);

    // The dry run now goes to BigQuery with those parameters.
    fake.set_dry_run_answer({200, R"({"statistics":{"totalBytesProcessed":"1024"}})"});
    // BigQuery sends the byte count as a string; the command returns it as a number.
    EXPECT_EQ(ok("dry_run_sql", {{"sql", "SELECT 1"}, {"schema", "{}"}})["estimated_bytes"], 1024);
}

TEST_F(ConfigureBigQueryTest, FailuresChangeNothingAndShowNoKey) {
    // Starts from a working setup, so that each failure below has something it could damage.
    ok("configure_bigquery_engine", args("proj", "sales", key()));
    auto engine = runtime->app->active_engine->get();
    uint64_t epoch = current_epoch(*runtime->app);

    // Valid JSON that lacks required fields fails while the key is being read.
    std::string bad = error("configure_bigquery_engine", args("proj", "sales", R"({"type":"service_account"})"));
    EXPECT_TRUE(bad.starts_with("Bad service account key: missing field")) << bad;

    std::string missing = error("configure_bigquery_engine", args("proj", "gone", key()));
    EXPECT_EQ(missing, "Failed to get dataset location: HTTP 404: Not found: Dataset proj:gone");

    auto refusing = nlohmann::json::parse(key());
    // The key stays well formed and only its account is unknown, so the refusal comes from the
    // fake service and not from the key parser.
    refusing["client_email"] = "stranger@test-project.iam.gserviceaccount.com";
    std::string refused = error("configure_bigquery_engine", args("proj", "sales", refusing.dump()));
    EXPECT_NE(refused.find("Unknown issuer"), std::string::npos) << refused;
    // The error passes on the service's reason without quoting the key material.
    EXPECT_EQ(refused.find("PRIVATE KEY"), std::string::npos);

    // Compares the engine objects themselves, so even an equal replacement would be noticed.
    EXPECT_EQ(runtime->app->active_engine->get(), engine);
    EXPECT_EQ(runtime->app->bigquery_batch->get()->dataset_id, "sales");
    EXPECT_EQ(current_epoch(*runtime->app), epoch);
}

}  // namespace
}  // namespace varnoth::testing
