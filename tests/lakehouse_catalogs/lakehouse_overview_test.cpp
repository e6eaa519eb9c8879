// The lakehouse overview through the dispatcher, empty and seeded, and the next-step table.
#include "identity_fixture.hpp"
#include "lakehouse_catalogs/lakehouse_overview.hpp"

namespace varnoth::testing {
namespace {

using lakehouse_catalogs::LayerCount;
using lakehouse_catalogs::OnboardingStep;

class LakehouseOverview : public ::testing::Test {
protected:
    IdentityRuntime rt{std::make_shared<InMemoryKeychain>()};

    void sql(const std::string& text) { rt.kb().acquire()->exec(text); }
    Json overview() { return rt.ok("get_lakehouse_overview"); }
    void dataset(const std::string& id, const std::string& layer, const std::string& updated_at,
                 const std::string& sink = "'s3://b/x'") {
        sql("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri, updated_at) VALUES ('" + id + "', 'n_" +
            id + "', '" + layer + "', " + sink + ", '" + updated_at + "')");
    }
    void SetUp() override { sql("DELETE FROM run_targets WHERE kind != 'local_stub'"); }
};

TEST_F(LakehouseOverview, EmptyKnowledgeBaseAsksForAConnection) {
    const Json o = overview();
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"connections", "layers", "pipelines", "contracts", "run_target_count",
                                              "next_action", "next_action_hint"}));
    EXPECT_EQ(o["connections"], Json::array());
    ASSERT_EQ(o["layers"].size(), 5u);
    const char* names[] = {"raw", "bronze", "silver", "gold", "reporting"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(o["layers"][i], Json({{"layer", names[i]}, {"count", 0}, {"sample", Json::array()}}));
    EXPECT_EQ(o["pipelines"], Json::array());
    EXPECT_EQ(o["contracts"],
              Json({{"total", 0}, {"with_owner", 0}, {"with_consumption_threshold", 0}, {"covered_datasets", 0}}));
    EXPECT_EQ(o["run_target_count"], 0) << "the seeded local stub is no run target";
    EXPECT_EQ(o["next_action"], "add_connection");
    EXPECT_EQ(o["next_action_hint"],
              "Add a connection in Connect (BigQuery, Postgres, S3, \u2026). Nothing runs until your workspace knows "
              "where your data lives.");
}

TEST_F(LakehouseOverview, SeededKnowledgeBaseShowsLayersPipelinesAndCoverage) {
    sql("INSERT INTO connection_profiles (profile_id, workspace_id, profile_key, label, provider, has_secret, "
        "last_used_at) VALUES ('p1', 'ws_default', 'k1', 'Warehouse', 'postgres', 1, '2026-01-02')");
    for (int i = 1; i <= 7; ++i) dataset("s" + std::to_string(i), "silver", "2026-01-0" + std::to_string(i));
    dataset("b1", "Bronze", "2026-01-01");
    dataset("b2", " bronze", "2026-01-01");  // not counted: the layer is compared untrimmed
    dataset("r1", "raw", "2026-01-01", "X'2A'");  // a sink_uri that is no text shows as ""
    sql(R"(INSERT INTO pipeline_specs (pipeline_id, name, spec_json, updated_at, default_connection_id) VALUES
        ('p_mixed', 'Mixed', '{"source_dataset_ids":["b2","s1",5,"r1"],"target_dataset_id":"s7"}', '2026-02-03', 'p1'),
        ('p_same', 'Same', '{"source_dataset_ids":["b2","b1"],"target_dataset_id":""}', '2026-02-02', NULL),
        ('p_bad', 'Bad', '{oops', '2026-02-01', NULL))");
    sql(R"(INSERT INTO semantic_contracts (id, dataset_id, version, name, odcs_json) VALUES
        ('c1', 's1', '1', 'a', '{"team":{"name":"x"}}'),
        ('c2', 's1', '2', 'b', '{"roles":[{"role":"owner"}],"varnoth_consumption_threshold":0.9}'),
        ('c3', 's2', '1', 'c', '{}'),
        ('c4', 's2', '2', 'd', '{"roles": [ {"role": "owner"} ]}'),
        ('c5', 's2', '3', 'e', '{oops'))");

    const Json o = overview();
    EXPECT_EQ(o["connections"], Json::parse(R"([{"profile_id":"p1","label":"Warehouse","provider":"postgres",
        "has_secret":true,"last_used_at":"2026-01-02"}])"));
    const Json& layers = o["layers"];
    EXPECT_EQ(layers[0]["count"], 1);
    EXPECT_EQ(layers[0]["sample"][0]["sink_uri"], "");
    EXPECT_EQ(layers[1]["count"], 1) << "Bronze is bronze, ' bronze' is no layer entry";
    EXPECT_EQ(layers[1]["sample"][0]["layer"], "Bronze");
    EXPECT_EQ(layers[2]["count"], 7);
    ASSERT_EQ(layers[2]["sample"].size(), 6u);
    EXPECT_EQ(layers[2]["sample"][0]["dataset_id"], "s7");
    EXPECT_EQ(layers[2]["sample"][5]["dataset_id"], "s2");

    const Json& p = o["pipelines"];
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], Json::parse(R"({"pipeline_id":"p_mixed","name":"Mixed","source_dataset_ids":["b2","s1","r1"],
        "target_dataset_id":"s7","default_connection_id":"p1","source_layer":"raw","target_layer":"silver"})"));
    EXPECT_EQ(p[1]["target_dataset_id"], nullptr);
    EXPECT_EQ(p[1]["source_layer"], " bronze") << "the first of two sources in the lowest layer, stored text";
    EXPECT_EQ(p[2], Json::parse(R"({"pipeline_id":"p_bad","name":"Bad","source_dataset_ids":[],
        "target_dataset_id":null,"default_connection_id":null,"source_layer":null,"target_layer":null})"));

    EXPECT_EQ(o["contracts"],
              Json({{"total", 5}, {"with_owner", 3}, {"with_consumption_threshold", 1}, {"covered_datasets", 2}}))
        << "an owner role counts however the document is laid out, and a document that does not read counts "
           "as none without emptying the count";
    EXPECT_EQ(o["next_action"], "configure_run_target");
    sql("INSERT INTO run_targets (run_target_id, kind, name) VALUES ('rt1', 'aws_glue', 'G')");
    EXPECT_EQ(overview()["run_target_count"], 1);
    EXPECT_EQ(overview()["next_action"], "all_set");
}

TEST_F(LakehouseOverview, AnUnreadableTableOnlyEmptiesItsPart) {
    sql("DROP TABLE connection_profiles");
    const Json o = overview();
    EXPECT_EQ(o["connections"], Json::array());
    EXPECT_EQ(o["next_action"], "add_connection");
}

TEST(NextAction, FirstRuleThatApplies) {
    auto layers = [](std::int64_t raw, std::int64_t bronze, std::int64_t silver, std::int64_t gold,
                     std::int64_t reporting) {
        return std::vector<LayerCount>{
            {"raw", raw}, {"bronze", bronze}, {"silver", silver}, {"gold", gold}, {"reporting", reporting}};
    };
    struct Case {
        const char* label;
        std::size_t connections;
        std::int64_t run_targets;
        std::vector<LayerCount> layers;
        std::int64_t contracts;
        std::size_t pipelines;
        OnboardingStep expected;
    } cases[] = {
        {"nothing", 0, 5, layers(1, 1, 1, 1, 1), 1, 1, OnboardingStep::add_connection},
        {"no target", 1, 0, layers(1, 1, 1, 1, 1), 1, 1, OnboardingStep::configure_run_target},
        {"reporting only", 1, 1, layers(0, 0, 0, 0, 3), 1, 1, OnboardingStep::register_bronze_dataset},
        {"raw and reporting", 1, 1, layers(2, 0, 0, 0, 3), 1, 1, OnboardingStep::register_silver_or_gold_target},
        {"gold counts", 1, 1, layers(0, 1, 0, 1, 0), 0, 1, OnboardingStep::author_contract},
        {"no pipeline", 1, 1, layers(0, 1, 1, 0, 0), 1, 0, OnboardingStep::draft_pipeline},
        {"wired", 1, 1, layers(0, 1, 1, 0, 0), 1, 1, OnboardingStep::all_set},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lakehouse_catalogs::derive_next_action(c.connections, c.run_targets, c.layers, c.contracts,
                                                         c.pipelines),
                  c.expected)
            << c.label;
    EXPECT_EQ(lakehouse_catalogs::hint_for(OnboardingStep::configure_run_target),
              "Pick or configure a run target \u2014 the compute engine Varnoth dispatches work to (local DuckDB, "
              "BigQuery, Glue, EMR Serverless, Dataproc).");
}

}  // namespace
}  // namespace varnoth::testing
