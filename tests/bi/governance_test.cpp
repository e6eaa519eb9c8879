// Policy tags and assignments, masking transforms, access grants, the lineage coverage report and
// the governance export gate.
#include "bi/bi_fixture.hpp"
#include "memory/catalog_store.hpp"

namespace varnoth::testing {
namespace {

// Checks the governance commands from single records up to the export that gathers them. Tags,
// transforms and grants are upserted by id, and the tests backdate created_at to show that an
// update keeps it while omitted optional fields go back to null. The export depends on lineage: it
// answers with an error until each published asset has a publish event, so its tests seed assets
// and events with SQL first. The rest pins list limits, exact matching of ids, and errors that
// must reach the caller.
class Governance : public BiTest {
protected:
    Json tag(const std::string& id, const std::string& name, const Json& extra = Json::object()) {
        Json args = {{"tagId", id}, {"name", name}};
        args.update(extra);
        return ok("upsert_policy_tag", args);
    }
    // Extra fields override the defaults. A call without a pipelineId is meaningful in itself,
    // since on an existing transform it clears the stored pipeline.
    Json transform(const std::string& id, const Json& extra = Json::object()) {
        Json args = {{"transformId", id}, {"name", "Mask"}, {"technique", "redact"}, {"configJson", "{}"}};
        args.update(extra);
        return ok("upsert_masking_transform", args);
    }
    Json grant(const std::string& id, const std::string& scope, const std::string& scope_id,
               const std::string& level = "read") {
        return ok("upsert_acl_grant", {{"grantId", id}, {"scope", scope}, {"scopeId", scope_id},
                                       {"principal", "team@x"}, {"level", level}});
    }
    // Every call upserts the same dataset, so several assets share "ds". The asset goes in through
    // SQL because the tests need to choose its created_at, which decides its place in the reports.
    void add_asset(const std::string& asset_id, const std::string& created_at) {
        memory::CatalogDatasetInput ds;
        ds.dataset_id = "ds";
        ds.name = "Orders";
        ds.layer = "gold";
        ds.sink_uri = "/lake/orders";
        memory::upsert_catalog_dataset(*kb_, ds);
        exec("INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri, created_at) VALUES ('" + asset_id +
             "', 'ds', 'n', '/x', '" + created_at + "')");
    }
    // Coverage ties an event to an asset through artifact_id. The stage can be changed to show
    // which spelling counts.
    void add_publish_event(const std::string& asset_id, const std::string& stage = "publish") {
        exec("INSERT INTO lineage_events (lineage_id, stage, artifact_type, artifact_id, payload_json) VALUES ('l', '" +
             stage + "', 'table', '" + asset_id + "', '{}')");
    }
};

TEST_F(Governance, TagsUpsertByIdWithUniqueExactNames) {
    tag("t1", "PII", {{"description", "private"}});
    // Backdating the row makes a kept created_at distinguishable from one written anew by the
    // rename.
    exec("UPDATE governance_policy_tags SET created_at = '2020-01-01 00:00:00'");
    Json renamed = tag("t1", "Email");
    // The upsert replaces the whole record: the description "private" is gone because the second
    // call did not send one.
    EXPECT_EQ(renamed, Json::parse(R"({"tag_id":"t1","name":"Email","description":null,"created_at":"2020-01-01 00:00:00"})"));
    // Names are unique by exact spelling, so "email" can stand beside "Email".
    tag("t2", "email");
    const std::string taken = error("upsert_policy_tag", {{"tagId", "t3"}, {"name", "Email"}});
    EXPECT_NE(taken.find("UNIQUE constraint failed: governance_policy_tags.name"), std::string::npos) << taken;
    // The conflict is also refused when an existing tag is renamed to a taken name; only a
    // repeated tag id turns the insert into an update.
    EXPECT_NE(error("upsert_policy_tag", {{"tagId", "t2"}, {"name", "Email"}}).find("UNIQUE"), std::string::npos);
    // Neither refused call changed a row.
    EXPECT_EQ(text("SELECT group_concat(name, ',') FROM (SELECT name FROM governance_policy_tags ORDER BY tag_id)"),
              "Email,email");

    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
         "INSERT INTO governance_policy_tags (tag_id, name) SELECT 'bulk' || i, 'n' || i FROM n");
    // There are 207 tags, the two above plus 205. The default lists 200, zero lists none, and a
    // negative limit lists all 207 because that is still under the cap of 1000.
    const std::pair<Json, std::size_t> limits[] = {{Json::object(), 200}, {{{"limit", 0}}, 0}, {{{"limit", -1}}, 207}};
    for (const auto& [args, want] : limits) EXPECT_EQ(ok("list_policy_tags", args).size(), want) << args.dump();
}

// "All" (a negative limit) or a limit past the cap lists the cap, as every other list does.
TEST_F(Governance, ListsAreBoundedWhateverTheLimit) {
    // Each table gets 1005 rows, five more than the cap, so a list that ignored the cap would
    // return too many and fail.
    const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) ";
    exec(rows + "INSERT INTO governance_policy_tags (tag_id, name) SELECT 't' || i, 'n' || i FROM n");
    exec(rows + "INSERT INTO masking_transforms (transform_id, name, technique) SELECT 'm' || i, 'n', 'redact' FROM n");
    exec(rows + "INSERT INTO saved_questions (question_id, title, sql_text) SELECT 'q' || i, 'n', 'select 1' FROM n");
    exec(rows + "INSERT INTO logical_views (view_id, name, sql_definition) SELECT 'v' || i, 'n' || i, 'select 1' FROM n");
    for (const char* command : {"list_policy_tags", "list_masking_transforms", "list_saved_questions", "list_logical_views"})
        for (const Json& limit : {Json(-1), Json(5000), Json(1000)})
            EXPECT_EQ(ok(command, {{"limit", limit}}).size(), 1000u) << command << " " << limit;
}

TEST_F(Governance, AssignmentsSkipRepeatsWholeDatasetOnesToo) {
    EXPECT_EQ(ok("list_dataset_policy_tags", {{"datasetId", "ds"}}), Json::array());
    // No tag with this id was ever created: an assignment does not require its tag to exist.
    const Json column = {{"datasetId", "ds"}, {"tagId", "no_such_tag"}, {"columnName", "email"}};
    EXPECT_TRUE(ok("assign_dataset_policy_tag", column).is_null());
    EXPECT_TRUE(ok("assign_dataset_policy_tag", column).is_null());
    ok("assign_dataset_policy_tag", {{"datasetId", "ds"}, {"tagId", "t"}});
    // A null column means the same as a missing one. SQL treats nulls as distinct in a plain
    // unique constraint, so whole-dataset repeats need their own check beside the column case.
    ok("assign_dataset_policy_tag", {{"datasetId", "ds"}, {"tagId", "t"}, {"columnName", nullptr}});
    ok("assign_dataset_policy_tag", {{"datasetId", "other"}, {"tagId", "t"}});
    // Of the five calls two rows remain for "ds": the email column and the whole dataset. The one
    // for "other" is not listed.
    Json listed = ok("list_dataset_policy_tags", {{"datasetId", "ds"}});
    ASSERT_EQ(listed.size(), 2u) << "a whole-dataset assignment repeated is one row";
    EXPECT_EQ(listed[0].size(), 5u);
    EXPECT_EQ(ok("list_dataset_policy_tags", {{"datasetId", "DS"}}), Json::array());
}

TEST_F(Governance, TransformsAndGrantsAreKeptAsReceived) {
    transform("m1", {{"pipelineId", "p"}});
    // Neither the technique nor the configuration is validated; an unfamiliar word and broken JSON
    // are stored as they came.
    transform("m2", {{"technique", "scramble"}, {"configJson", "{bad"}});
    // The old date serves twice: it shows that the next upsert keeps it, and it puts m1 behind m2
    // in the list.
    exec("UPDATE masking_transforms SET created_at = '2020-01-01 00:00:00' WHERE transform_id = 'm1'");
    Json again = transform("m1");
    EXPECT_TRUE(again["pipeline_id"].is_null());
    EXPECT_EQ(again["created_at"], "2020-01-01 00:00:00");
    Json listed = ok("list_masking_transforms");
    ASSERT_EQ(listed.size(), 2u);
    // The creation time of m2 is the moment of the test, so it is copied from the answer while the
    // other fields are compared exactly.
    EXPECT_EQ(listed[0], Json::parse(R"({"transform_id":"m2","name":"Mask","technique":"scramble","config_json":"{bad",)"
                                     R"("pipeline_id":null,"created_at":")" +
                                     listed[0]["created_at"].get<std::string>() + "\"}"));
    EXPECT_EQ(ok("list_masking_transforms", {{"limit", 0}}), Json::array());
    EXPECT_EQ(error("upsert_masking_transform", {{"transformId", "m3"}, {"name", "n"}, {"technique", "hash"}}),
              "invalid args `configJson` for command `upsert_masking_transform`: command upsert_masking_transform "
              "missing required key configJson");

    // The grants overlap on purpose: g1 and g2 share a scope, g1 and g3 share a scope id. That way
    // each filter gives a different count.
    grant("g1", "dataset", "ds");
    grant("g2", "dataset", "other", "owner-ish");
    grant("g3", "pipeline", "ds");
    exec("UPDATE acl_grants SET created_at = '2020-01-01 00:00:00' WHERE grant_id = 'g1'");
    EXPECT_EQ(grant("g1", "dataset", "ds", "admin")["created_at"], "2020-01-01 00:00:00");
    ok("upsert_acl_grant", {{"grantId", "g4"}, {"scope", "workspace"}, {"scopeId", "global"}, {"principal", ""},
                            {"level", "read"}});
    // With four grants, "dataset" finds g1 and g2, and adding "ds" narrows that to g1. A scope id
    // without a scope does not filter, so all four are returned.
    const std::tuple<const char*, Json, std::size_t> cases[] = {
        {"scope and id", {{"scope", "dataset"}, {"scopeId", "ds"}}, 1},
        {"scope alone", {{"scope", "dataset"}}, 2},
        {"id alone is ignored", {{"scopeId", "ds"}}, 4},
        {"nothing", Json::object(), 4},
        {"scope case matters", {{"scope", "Dataset"}}, 0},
    };
    for (const auto& [label, args, want] : cases) EXPECT_EQ(ok("list_acl_grants", args).size(), want) << label;
    // The upsert of g1 changed its level from read to admin while its creation date stayed.
    EXPECT_EQ(ok("list_acl_grants", {{"scope", "dataset"}, {"scopeId", "ds"}})[0]["level"], "admin");
}

TEST_F(Governance, TheExportIsGatedOnPublishLineage) {
    // With no published assets there is nothing to hold the export back, so it succeeds with an
    // empty coverage list.
    Json empty = ok("export_governance_catalog");
    EXPECT_EQ(empty["lineage_coverage"], Json::array());
    EXPECT_EQ(ok("check_lineage_coverage"), Json::array());

    // Rising dates make the order visible: the error text and the coverage report both name the
    // newest asset first.
    add_asset("a_old", "2024-01-01");
    add_asset("a_mid", "2024-01-02");
    add_asset("a_new", "2024-01-03");
    EXPECT_EQ(error("export_governance_catalog"),
              "3 asset(s) lack publish lineage \u2014 run pipelines first: a_new, a_mid, a_old");
    add_publish_event("a_new");
    add_publish_event("a_old");
    // The stage is matched exactly, so "Publish" does not count and a_mid stays uncovered.
    add_publish_event("a_mid", "Publish");
    EXPECT_EQ(error("export_governance_catalog"), "1 asset(s) lack publish lineage \u2014 run pipelines first: a_mid");
    Json coverage = ok("check_lineage_coverage");
    // Index 1 is a_mid, between a_new and a_old.
    EXPECT_EQ(coverage[1], Json::parse(R"({"asset_id":"a_mid","dataset_id":"ds","has_publish_lineage":false})"));
}

TEST_F(Governance, TheExportCarriesEveryRecordInItsKeyOrder) {
    add_asset("a1", "2024-01-01");
    add_publish_event("a1");
    tag("t1", "PII");
    ok("assign_dataset_policy_tag", {{"datasetId", "ds"}, {"tagId", "t1"}, {"columnName", "email"}});
    Json mask = transform("m1", {{"pipelineId", "p"}});
    Json access = grant("g1", "dataset", "ds");

    Json doc = ok("export_governance_catalog");
    std::vector<std::string> keys;
    // Walks the document in its own order, so the comparison below fails if a section moves as
    // well as if one is missing.
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"captured_at", "datasets", "policy_tag_assignments", "masking_transforms",
                                              "acl_grants", "lineage_coverage"}));
    const std::string captured = doc["captured_at"];
    // The last six characters are the offset, which pins the capture time to UTC.
    EXPECT_EQ(captured.substr(captured.size() - 6), "+00:00");
    ASSERT_EQ(doc["datasets"].size(), 1u);
    EXPECT_EQ(doc["datasets"][0].size(), 15u);
    EXPECT_TRUE(doc["datasets"][0].contains("engineTableBinding"));
    EXPECT_EQ(doc["policy_tag_assignments"][0]["column_name"], "email");
    // Comparing the dumped text means that the export must match the upsert's answer in key order
    // too, not just in values.
    EXPECT_EQ(doc["masking_transforms"][0].dump(), mask.dump());
    EXPECT_EQ(doc["acl_grants"][0].dump(), access.dump());
    EXPECT_EQ(doc["lineage_coverage"].dump(), R"([{"asset_id":"a1","dataset_id":"ds","has_publish_lineage":true}])");
}

TEST_F(Governance, ADatabaseErrorInACountFailsInsteadOfReadingAsNoLineage) {
    add_asset("a1", "2024-01-01");
    // Without the table the lineage count cannot run. If that error were swallowed, a1 would look
    // like an asset without lineage, and the export would tell the user to run pipelines instead
    // of reporting the database failure.
    exec("DROP TABLE lineage_events");
    for (const char* command : {"check_lineage_coverage", "export_governance_catalog"}) {
        const std::string message = error(command);
        EXPECT_NE(message.find("no such table: lineage_events"), std::string::npos) << command << ": " << message;
    }
}

TEST_F(Governance, EveryCommandWaitsForTheKnowledgeBase) {
    // Reads, writes and the export all give this same message, so a caller can handle it in one
    // way.
    expect_not_ready({{"upsert_policy_tag", {{"tagId", "t"}, {"name", "n"}}},
                      {"list_policy_tags", Json::object()},
                      {"assign_dataset_policy_tag", {{"datasetId", "d"}, {"tagId", "t"}}},
                      {"list_dataset_policy_tags", {{"datasetId", "d"}}},
                      {"list_masking_transforms", Json::object()},
                      {"list_acl_grants", Json::object()},
                      {"check_lineage_coverage", Json::object()},
                      {"export_governance_catalog", Json::object()}},
                     "Database not initialized");
}

}  // namespace
}  // namespace varnoth::testing
