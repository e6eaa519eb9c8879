// Dry-run jobs: the request, the byte estimate and cost proxy, and answers that cannot be read.
#include "bigquery_fixture.hpp"

namespace varnoth::testing {
namespace {

TEST(BigQueryCostTest, FiveDollarsPerTebibyte) {
    EXPECT_EQ(bigquery_cost_usd_proxy(int64_t{1} << 40), 5.0);
    EXPECT_EQ(bigquery_cost_usd_proxy(int64_t{10} << 30), 0.048828125);
    EXPECT_EQ(bigquery_cost_usd_proxy(0), 0.0);
    EXPECT_EQ(bigquery_cost_usd_proxy(-(int64_t{1} << 40)), -5.0);
}

TEST_F(BigQueryTest, DryRunRequestCarriesNoLocationOrJobReference) {
    fake.set_dry_run_answer({200, R"({"statistics":{"totalBytesProcessed":"1099511627776"}})"});
    BigQueryEngine e("my proj", "sales", key(), endpoints());
    auto estimate = e.dry_run("SELECT 1", std::string(""));
    EXPECT_TRUE(estimate.ok);
    EXPECT_EQ(estimate.estimated_bytes, int64_t{1} << 40);
    auto sent = fake.requests_to("jobs");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/bigquery/v2/projects/my+proj/jobs");
    EXPECT_EQ(sent[0].body,
              R"({"configuration":{"jobType":"QUERY","query":{"query":"SELECT 1","useLegacySql":false,)"
              R"("defaultDataset":{"datasetId":"","projectId":"my proj"}},"dryRun":true}})");
    EXPECT_EQ(fake.requests_to("datasets").size() + fake.requests_to("sales").size(), 0u) << "no location lookup";

    e.dry_run("SELECT 2", std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(fake.requests_to("jobs").back().body)["configuration"]["query"].size(), 2u);
}

TEST_F(BigQueryTest, DryRunAnswers) {
    struct Case {
        const char* name;
        fakes::RawAnswer answer;
        bool ok;
        int64_t bytes;
        std::string error;  // refusal text, or the start of the thrown message
    };
    const std::vector<Case> cases = {
        {"string bytes", {200, R"({"statistics":{"totalBytesProcessed":"10737418240"}})"}, true, int64_t{10} << 30, ""},
        {"integer bytes", {200, R"({"statistics":{"totalBytesProcessed":12345}})"}, true, 12345, ""},
        {"negative bytes", {200, R"({"statistics":{"totalBytesProcessed":"-7"}})"}, true, -7, ""},
        {"refusal with message", {400, R"({"error":{"code":400,"message":"Unrecognized name: x"}})"}, false, 0, "Unrecognized name: x"},
        {"refusal not JSON", {502, "Bad Gateway"}, false, 0, "Bad Gateway"},
        {"refusal without body", {500, ""}, false, 0, "(no body)"},
        {"error inside success", {200, R"({"status":{"state":"DONE","errorResult":{"message":"Table not found"}}})"}, false, 0, "Table not found"},
        {"letters", {200, R"({"statistics":{"totalBytesProcessed":"lots"}})"}, false, 0, "throws:BigQuery dry-run: totalBytesProcessed string did not parse as i64"},
        {"not JSON", {200, "<html>"}, false, 0, "throws:BigQuery dry-run: success response failed to parse as JSON"},
        {"empty", {200, ""}, false, 0, "throws:BigQuery dry-run: success response failed to parse as JSON"},
        {"no statistics", {200, "{}"}, false, 0, "throws:BigQuery dry-run: the answer has no statistics"},
        {"fraction", {200, R"({"statistics":{"totalBytesProcessed":1.5}})"}, false, 0, "throws:BigQuery dry-run: totalBytesProcessed is not an integer"},
        {"too large", {200, R"({"statistics":{"totalBytesProcessed":18446744073709551615}})"}, false, 0, "throws:BigQuery dry-run: totalBytesProcessed is not an integer"},
    };
    for (const auto& c : cases) {
        fake.set_dry_run_answer(c.answer);
        if (c.error.starts_with("throws:")) {
            std::string error = error_of([&] { engine().dry_run("SELECT 1", std::string("sales")); });
            EXPECT_TRUE(error.starts_with(c.error.substr(7))) << c.name << ": " << error;
            continue;
        }
        auto estimate = engine().dry_run("SELECT 1", std::string("sales"));
        EXPECT_EQ(estimate.ok, c.ok) << c.name;
        EXPECT_EQ(estimate.estimated_bytes, c.bytes) << c.name;
        EXPECT_EQ(estimate.error.value_or(""), c.error) << c.name;
    }
}

TEST_F(BigQueryTest, DryRunWithoutAnAnswerIsAnHttpError) {
    auto e = endpoints();
    e.service_root = "http://127.0.0.1:9/bigquery/v2";  // nothing listens on the discard port
    BigQueryEngine unreachable("proj", "sales", key(), e);
    std::string error = error_of([&] { unreachable.dry_run("SELECT 1", std::nullopt); });
    EXPECT_TRUE(error.starts_with("BigQuery dry-run HTTP error: ")) << error;
}

}  // namespace
}  // namespace varnoth::testing
