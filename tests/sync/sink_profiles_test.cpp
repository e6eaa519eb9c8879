// Sink profiles with one default, ingest registration lists and materialization pointers.
#include "sync/sink_profiles.hpp"
#include "sync/sync_fixture.hpp"

namespace varnoth::testing {
namespace {

class SinkProfiles : public SyncTest {
protected:
    Json profile(const std::string& id, const Json& extra = Json::object()) {
        Json p = {{"profileId", id}, {"name", "name " + id}, {"landingPrefix", "s3://lake/landing/"},
                  {"curatedPrefix", "s3://lake/curated"}};
        p.update(extra);
        return p;
    }
    Json save(const std::string& id, const Json& extra = Json::object()) {
        return ok("upsert_sink_profile", {{"profile", profile(id, extra)}});
    }
    std::string save_error(const std::string& id, const Json& extra) {
        return error("upsert_sink_profile", {{"profile", profile(id, extra)}});
    }
    Json pointer(const Json& request) { return ok("resolve_materialization_pointer", {{"request", request}}); }
};

TEST_F(SinkProfiles, OneDefaultAtATimeAndATakenNameRollsBack) {
    Json first = save("p1", {{"isDefault", true}});
    EXPECT_EQ(first["isDefault"], 1);
    EXPECT_EQ(first["optionsJson"], "{}");
    EXPECT_TRUE(first["credentialsRef"].is_null());
    save("p2", {{"isDefault", true}});
    Json listed = ok("list_sink_profiles");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["profileId"], "p2");
    EXPECT_EQ(listed[1]["isDefault"], 0);

    const std::string taken = save_error("p3", {{"isDefault", true}, {"name", "name p1"}});
    EXPECT_NE(taken.find("UNIQUE constraint failed: sink_profiles.name"), std::string::npos) << taken;
    EXPECT_EQ(ok("get_default_sink_profile")["profileId"], "p2");

    exec("UPDATE sink_profiles SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    Json renamed = save("p2", {{"name", "Renamed"}});
    EXPECT_EQ(renamed["createdAt"], "2020-01-01 00:00:00");
    EXPECT_NE(renamed["updatedAt"], "2020-01-01 00:00:00");
    EXPECT_EQ(renamed["isDefault"], 1) << "a save without isDefault keeps the stored flag";
    EXPECT_EQ(ok("get_default_sink_profile")["profileId"], "p2");
    EXPECT_EQ(save("p4")["isDefault"], 0) << "a new profile is no default unless asked";
    EXPECT_EQ(save("p2", {{"isDefault", false}})["isDefault"], 0);
    EXPECT_TRUE(ok("get_default_sink_profile").is_null());
}

TEST_F(SinkProfiles, PrefixesOptionsAndCredentialsAreChecked) {
    Json kept = save("", {{"name", ""}, {"landingPrefix", " s3://b/x "}, {"optionsJson", " { } "}});
    EXPECT_EQ(kept["landingPrefix"], " s3://b/x ");
    EXPECT_EQ(kept["optionsJson"], " { } ");
    save("big", {{"optionsJson", "{" + std::string(262'142, ' ') + "}"}});

    const std::pair<Json, std::string> refused[] = {
        {{{"landingPrefix", " \u3000 "}, {"curatedPrefix", ""}}, "sink profile landing_prefix cannot be empty"},
        {{{"curatedPrefix", "\t"}}, "sink profile curated_prefix cannot be empty"},
        {{{"optionsJson", "{" + std::string(262'143, ' ') + "}"}}, size_error("sink_profiles.options_json", 262'145)},
        {{{"optionsJson", R"({"lakehouse":{"s3":{"access_key_id":"AK","secret_access_key":"s"}}})"}},
         "sink profile options_json must not hold lakehouse.s3.secret_access_key: keep credentials in the keychain "
         "and name them with credentialsRef"},
        {{{"optionsJson", R"({"lakehouse":{"s3":{"session_token":"t"}}})"}},
         "sink profile options_json must not hold lakehouse.s3.session_token: keep credentials in the keychain and "
         "name them with credentialsRef"},
        {{{"optionsJson", R"({"lakehouse":{"gcs":{"service_account_input":"  {\"type\":\"service_account\"}"}}})"}},
         "sink profile options_json must not hold lakehouse.gcs.service_account_input: keep credentials in the "
         "keychain and name them with credentialsRef"},
        // Options that do not read could hold a credential unseen.
        {{{"optionsJson", R"({"lakehouse":{"s3":{"secret_access_key":"s",}}})"}},
         "sink profile options_json is not JSON (trailing comma at line 1 column 45): it cannot be checked for "
         "credentials; give a JSON object such as {}"},
        {{{"optionsJson", ""}},
         "sink profile options_json is not JSON (EOF while parsing a value at line 1 column 0): it cannot be checked "
         "for credentials; give a JSON object such as {}"},
        {{{"optionsJson", R"(["lakehouse"])"}}, "sink profile options_json must be a JSON object, not sequence"},
        {{{"isDefault", "yes"}},
         "invalid args `profile` for command `upsert_sink_profile`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& [extra, want] : refused) EXPECT_EQ(save_error("refused", extra), want) << extra.dump().substr(0, 80);
    EXPECT_TRUE(ok("get_default_sink_profile").is_null());
    // A key file path is not a credential in the clear.
    save("path", {{"optionsJson", R"({"lakehouse":{"gcs":{"service_account_input":"/keys/sa.json"}}})"}});
    EXPECT_EQ(ok("list_sink_profiles").size(), 3u);
}

TEST_F(SinkProfiles, ListsClampAndFilterRegistrationsByExactDataset) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
         "INSERT INTO sink_profiles (profile_id, name, landing_prefix, curated_prefix) "
         "SELECT 'p' || i, 'n' || i, 'l', 'c' FROM n");
    const std::pair<Json, std::size_t> limits[] = {
        {Json::object(), 200}, {{{"limit", 0}}, 1}, {{{"limit", -5}}, 1}, {{{"limit", 5000}}, 1000}};
    for (const auto& [args, want] : limits) EXPECT_EQ(ok("list_sink_profiles", args).size(), want) << args.dump();

    exec("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('ds', 'n', 'bronze', '/x'), "
         "('other', 'n', 'bronze', '/y')");
    int n = 0;
    for (const char* ds : {"ds", "ds", "other"}) {
        ok("upsert_ingest_registration",
           {{"registration", {{"registrationId", "r" + std::to_string(n++)}, {"datasetId", ds}, {"sourceId", "src"},
                              {"ingestMode", "full"}, {"storageClass", "warehouse"}, {"tableFormat", "native"}}}});
    }
    EXPECT_EQ(ok("list_ingest_registrations", {{"datasetId", nullptr}}).size(), 3u);
    EXPECT_EQ(ok("list_ingest_registrations", {{"datasetId", "ds"}}).size(), 2u);
    EXPECT_EQ(ok("list_ingest_registrations", {{"datasetId", "DS"}}), Json::array());
    Json one = ok("list_ingest_registrations", {{"datasetId", "other"}, {"limit", 0}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), 11u);
}

TEST(JoinUriPrefix, OneSlashAtTheSeamAndNothingThatLeavesThePrefix) {
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"s3://lake/landing/", "/orders/2024"}, "s3://lake/landing/orders/2024"},
        {{"s3://lake/landing", "orders/2024"}, "s3://lake/landing/orders/2024"},
        {{"s3://lake/landing///", "///orders"}, "s3://lake/landing/orders"},
        {{"s3://lake", "a//b"}, "s3://lake/a//b"},
        {{"s3://lake/x//", "///"}, "s3://lake/x"},
        {{"s3://", "x"}, "s3://x"},
        {{"///", "x"}, "/x"},
        {{"  gs://b  ", "  t  "}, "gs://b/t"},
        {{"/data/lake", "orders..v2/x."}, "/data/lake/orders..v2/x."},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(sync::join_uri_prefix(in.first, in.second), want) << in.second;
    for (const char* path : {"../etc", "a/../../b", "a/./b", "..", "s3://other/x", "file:///etc"})
        EXPECT_THROW(sync::join_uri_prefix("/data/lake", path), InvalidInput) << path;
}

TEST_F(SinkProfiles, PointersUseTheNamedOrDefaultProfile) {
    EXPECT_EQ(error("resolve_materialization_pointer", {{"request", {{"layer", "landing"}, {"relativePath", "x"}}}}),
              "No default sink profile configured");
    save("p1");
    EXPECT_EQ(error("resolve_materialization_pointer", {{"request", {{"layer", "landing"}, {"relativePath", "x"}}}}),
              "No default sink profile configured");
    save("p2", {{"isDefault", true}});
    EXPECT_EQ(pointer({{"layer", " Curated "}, {"relativePath", " /orders "}}),
              Json::parse(R"({"profileId":"p2","layer":"curated","sinkUri":"s3://lake/curated/orders"})"));
    EXPECT_EQ(pointer({{"layer", "LANDING"}, {"relativePath", "landing/ds1"}, {"profileId", "p1"}})["sinkUri"],
              "s3://lake/landing/landing/ds1");
    EXPECT_EQ(pointer({{"layer", "landing"}, {"relativePath", "//"}, {"profileId", nullptr}})["sinkUri"],
              "s3://lake/landing");

    const std::pair<Json, std::string> refused[] = {
        {{{"layer", "bronze"}, {"relativePath", "x"}}, "layer must be either 'landing' or 'curated'"},
        {{{"layer", "landing"}, {"relativePath", "  "}}, "relative_path cannot be empty"},
        {{{"layer", "landing"}, {"relativePath", "x"}, {"profileId", ""}}, "sink profile '' not found"},
        {{{"layer", "landing"}, {"relativePath", "x"}, {"profileId", "P1"}}, "sink profile 'P1' not found"},
        {{{"layer", "landing"}, {"relativePath", "../../etc"}}, "relative_path must not hold a '.' or '..' segment"},
        {{{"layer", "landing"}}, "invalid args `request` for command `resolve_materialization_pointer`: missing "
                                 "field `relativePath`"},
    };
    for (const auto& [request, want] : refused)
        EXPECT_EQ(error("resolve_materialization_pointer", {{"request", request}}), want) << request.dump();
}

TEST_F(SinkProfiles, CommandsWaitForTheKnowledgeBase) {
    without_knowledge_base([&] {
        EXPECT_EQ(error("upsert_sink_profile", {{"profile", profile("p", {{"landingPrefix", " "}})}}),
                  "Knowledge base not initialized");
        EXPECT_EQ(error("list_sink_profiles"), "Knowledge base not initialized");
        EXPECT_EQ(error("resolve_materialization_pointer", {{"request", {{"layer", "x"}, {"relativePath", "x"}}}}),
                  "Knowledge base not initialized");
        EXPECT_EQ(error("export_distribution_manifest"), "Database not initialized");
    });
}

}  // namespace
}  // namespace varnoth::testing
