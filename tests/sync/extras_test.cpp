// The distribution manifest and the embedding-provider preference with its routing preview.
#include "sync/sync_fixture.hpp"

namespace varnoth::testing {
namespace {

class Extras : public SyncTest {};

TEST_F(Extras, ManifestKeepsItsKeyOrderAndCaps) {
    Json empty = Json::parse(ok("export_distribution_manifest").get<std::string>());
    std::vector<std::string> keys;
    for (auto it = empty.begin(); it != empty.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "generated_at", "datasets", "published_assets",
                                              "pipeline_specs", "dq_rules", "scd_templates"}));
    EXPECT_EQ(empty["version"], 1);
    EXPECT_EQ(empty["generated_at"].get<std::string>().substr(empty["generated_at"].get<std::string>().size() - 6),
              "+00:00");
    for (const char* list : {"datasets", "published_assets", "pipeline_specs", "dq_rules", "scd_templates"})
        EXPECT_EQ(empty[list], Json::array()) << list;
    EXPECT_NE(ok("export_distribution_manifest").get<std::string>().find("\n  \"datasets\": []"), std::string::npos);

    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
         "INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri, updated_at) "
         "SELECT 'd' || i, 'n', 'bronze', '/x', datetime('2024-01-01', '+' || i || ' seconds') FROM n");
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
         "INSERT INTO scd_templates (template_id, name, template_json) SELECT 't' || i, 'n', '{}' FROM n");
    Json full = Json::parse(ok("export_distribution_manifest").get<std::string>());
    EXPECT_EQ(full["datasets"].size(), 500u);
    EXPECT_EQ(full["scd_templates"].size(), 200u);
    EXPECT_EQ(full["datasets"][0]["datasetId"], "d600");
    for (const char* absent : {"schemaHash", "owner", "engineTableBinding"})
        EXPECT_TRUE(full["datasets"][0][absent].is_null()) << absent;
}

TEST_F(Extras, PreferenceIsOneOfTwoExactValues) {
    EXPECT_EQ(ok("get_provider_preference"), "local_only");
    for (const char* bad : {"Local_Only", "local_only ", ""})
        EXPECT_EQ(error("set_provider_preference", {{"preference", bad}}),
                  std::string("invalid provider preference '") + bad +
                      "' \u2014 must be 'local_only' or 'prefer_cloud'");
    EXPECT_TRUE(ok("set_provider_preference", {{"preference", "prefer_cloud"}}).is_null());
    EXPECT_EQ(ok("get_provider_preference"), "prefer_cloud");
    without_knowledge_base([&] {
        EXPECT_EQ(ok("get_provider_preference"), "local_only");
        EXPECT_EQ(error("set_provider_preference", {{"preference", "nope"}}),
                  "invalid provider preference 'nope' \u2014 must be 'local_only' or 'prefer_cloud'");
        EXPECT_EQ(error("set_provider_preference", {{"preference", "local_only"}}), "Knowledge base not initialized");
        EXPECT_EQ(error("preview_routing_for_columns", {{"profileKey", "k"}, {"columns", Json::array()}}),
                  "Knowledge base not initialized");
    });
}

TEST_F(Extras, PreviewKeepsTaggedColumnsLocalUnderPreferCloud) {
    exec("INSERT INTO pii_column_tags (tag_id, profile_key, table_name, column_name, pii_class, signals, confidence) "
         "VALUES ('t1', 'k', 'users', 'email', 'email', '[]', 0.9), ('t2', 'other', 'users', 'name', 'name', '[]', 0.9), "
         "('t3', 'k', 'Users', 'Phone', 'phone', '[]', 0.9)");
    const Json columns = Json::parse(R"([{"table_name":"users","column_name":"email"},["users","name"],
                                          {"table_name":"users","column_name":"phone"}])");
    EXPECT_EQ(ok("preview_routing_for_columns", {{"profileKey", "k"}, {"columns", columns}}),
              Json::parse(R"({"local":3,"cloud":0,"pii_forced_local":0,"preference":"local_only"})"));
    ok("set_provider_preference", {{"preference", "prefer_cloud"}});
    EXPECT_EQ(ok("preview_routing_for_columns", {{"profileKey", "k"}, {"columns", columns}}),
              Json::parse(R"({"local":2,"cloud":1,"pii_forced_local":2,"preference":"prefer_cloud"})"))
        << "the tag on Users.Phone covers users.phone";
    Json twice = columns;
    twice.push_back(columns[0]);
    EXPECT_EQ(ok("preview_routing_for_columns", {{"profileKey", "k"}, {"columns", twice}})["pii_forced_local"], 3);
    EXPECT_EQ(ok("preview_routing_for_columns", {{"profileKey", "k"}, {"columns", Json::array()}}),
              Json::parse(R"({"local":0,"cloud":0,"pii_forced_local":0,"preference":"prefer_cloud"})"));
    EXPECT_EQ(error("preview_routing_for_columns", {{"profileKey", "k"}, {"columns", {{{"table_name", "t"}}}}}),
              "invalid args `columns` for command `preview_routing_for_columns`: missing field `column_name`");
}

}  // namespace
}  // namespace varnoth::testing
