// A saved BigQuery profile activated through the dispatcher: the engine and the batch parameters.
#include "bigquery/bigquery_fixture.hpp"
#include "query_engine/bigquery/information_schema.hpp"
#include "session_runtime.hpp"

namespace varnoth::testing {
namespace {

// The default endpoints outlive a single test, so this fixture sets them on entry and clears them
// on exit.
class BigQueryProfileTest : public BigQueryTest {
protected:
    BigQueryProfileTest() {
        bigquery::set_default_endpoints(endpoints());
        // The fake answers by query text, so this schema is served only for dataset "sales" in
        // project "proj".
        fake.set_query(bigquery::schema_query_text("proj", "sales"),
                       {{"table_name", "column_name", "data_type", "is_nullable"}, {{"orders", "id", "INT64", "NO"}}});
    }
    // Without this reset, later tests in the same process would still be sent to this fixture's
    // fake.
    ~BigQueryProfileTest() override { bigquery::set_default_endpoints(std::nullopt); }

    SessionRuntime rt;
};

TEST_F(BigQueryProfileTest, ActivationInstallsTheEngineAndItsBatchParameters) {
    rt.save_profile("bq", "bigquery", {{"project_id", "proj"}, {"dataset", "sales"}}, Json{{"credentials_json", key()}});
    Json result = rt.ok("activate_profile", {{"profileKey", "bq"}});
    EXPECT_EQ(result["tables"], Json::parse(R"(["orders"])"));
    EXPECT_EQ(result["engineKind"], "bigquery");
    auto params = rt.app().bigquery_batch->get();
    // The lines below dereference the optional, so the test must stop if it is empty.
    ASSERT_TRUE(params);
    EXPECT_EQ(params->project_id, "proj");
    EXPECT_EQ(params->dataset_id, "sales");
    EXPECT_EQ(params->service_account_key_json, key());

    // Other spellings build the engine, but only the two exact keys reach the batch parameters;
    // activating another engine afterwards leaves them in place.
    rt.save_profile("bq2", "bigquery", {{"projectId", "proj"}, {"datasetId", "sales"}}, Json{{"credentials_json", key()}});
    rt.ok("activate_profile", {{"profileKey", "bq2"}});
    // The parameters are replaced as a whole: the project id becomes empty instead of keeping
    // "proj" from the first profile.
    EXPECT_EQ(rt.app().bigquery_batch->get()->project_id, "");
    rt.save_profile("stub", "local_stub", Json::object());
    rt.ok("activate_profile", {{"profileKey", "stub"}});
    EXPECT_EQ(rt.app().bigquery_batch->get()->dataset_id, "");
    // The stub activation did not clear anything; this key is still the one saved with bq2.
    EXPECT_EQ(rt.app().bigquery_batch->get()->service_account_key_json, key());
}

TEST_F(BigQueryProfileTest, FailuresLeaveTheBatchParametersAlone) {
    rt.save_profile("gone", "bigquery", {{"project_id", "proj"}, {"dataset", "gone"}}, Json{{"credentials_json", key()}});
    // The dataset lookup fails while the engine is being set up, and its message reaches the
    // caller unchanged.
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "gone"}}),
              "Failed to get dataset location: HTTP 404: Not found: Dataset proj:gone");
    // Nothing was configured before, so an unset value shows that the failed activation stored no
    // partial parameters.
    EXPECT_FALSE(rt.app().bigquery_batch->get().has_value());
    EXPECT_FALSE(rt.app().active_engine->get());
}

}  // namespace
}  // namespace varnoth::testing
