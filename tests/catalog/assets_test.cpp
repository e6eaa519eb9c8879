// Published assets, snapshots, the default sink profile, uri_join and the lineage coverage check.
#include "catalog/catalog_fixture.hpp"
#include "catalog/lake_provision.hpp"

namespace varnoth::testing {
namespace {

// Builds the smallest record that the upsert accepts. Tests lay further fields over it with
// `update`, which overwrites a key that is already there, so a case can replace even `datasetId`.
// The dataset must have been added first, or the foreign key refuses the asset.
Json asset(const std::string& id, const std::string& dataset = "ds") {
    return {{"assetId", id}, {"datasetId", dataset}, {"name", "Orders"}, {"sinkUri", "/lake/orders"}};
}

TEST_F(CatalogTest, AssetUpsertAppliesItsRulesAndReplacesOmittedColumns) {
    add_dataset("ds");
    Json full = asset("as1");
    // The partition spec is stored as plain text and not parsed: "not json" comes back unchanged.
    full.update({{"schemaHash", "h"}, {"version", 4}, {"tableFormat", "parquet"}, {"metadataPointer", "m"},
                 {"partitionSpecJson", "not json"}});
    EXPECT_EQ(ok("upsert_published_asset", {{"asset", full}})["partition_spec_json"], "not json");
    // Both times are moved back because the store may take the second upsert within the same
    // second; without this a refreshed `updated_at` could equal the old one.
    exec("UPDATE published_assets SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");

    Json bare = asset("as1");
    bare["version"] = 4;  // as read
    bare = ok("upsert_published_asset", {{"asset", bare}});
    // The edit was read at version 4, which is the stored one, and it clears four columns, so the
    // row moves to 5. An upsert replaces the whole record: a field left out becomes null instead
    // of keeping its value.
    EXPECT_EQ(bare["version"], 5);
    for (const char* key : {"schema_hash", "table_format", "metadata_pointer", "partition_spec_json"})
        EXPECT_TRUE(bare[key].is_null()) << key;
    EXPECT_EQ(bare["created_at"], "2020-01-01 00:00:00");
    EXPECT_NE(bare["updated_at"], "2020-01-01 00:00:00");

    // The cap is inclusive: 262144 is stored below, 262145 is refused.
    const std::size_t limit = 262'144;
    const std::tuple<const char*, Json, std::string> refused[] = {
        {"version 0", {{"version", 0}}, "published asset version must be >= 1"},
        {"version -3", {{"version", -3}}, "published asset version must be >= 1"},
        {"spec over the cap", {{"partitionSpecJson", bytes(limit + 1)}},
         size_error("published_assets.partition_spec_json", limit + 1)},
        {"unknown dataset", {{"datasetId", "nope"}}, "FOREIGN KEY constraint failed"},
        {"string version", {{"version", "2"}},
         "invalid args `asset` for command `upsert_published_asset`: invalid type: string \"2\", expected i64"},
    };
    // Each change goes over an otherwise valid record, so only the rule named by the label can
    // refuse it.
    for (const auto& [label, change, want] : refused) {
        Json input = asset("as_new");
        input.update(change);
        EXPECT_EQ(error("upsert_published_asset", {{"asset", input}}), want) << label;
    }
    Json at_cap = asset("as_cap");
    at_cap["partitionSpecJson"] = bytes(limit);
    ok("upsert_published_asset", {{"asset", at_cap}});
    // Only `as1` and `as_cap` are there; no refused `as_new` left a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM published_assets"), 2);
}

TEST_F(CatalogTest, AssetListsFilterByExactDatasetAndClampTheLimit) {
    add_dataset("ds");
    // A dataset whose id is the empty string lets the `blank` asset meet the foreign key, and
    // shows that an empty `datasetId` is a value to match, not a missing filter.
    add_dataset("");
    // The recursion stops at 1005, enough rows to pass both the default of 200 and the ceiling of
    // 1000.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
         "INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri) SELECT 'a' || i, 'ds', 'n', '/x' FROM n");
    exec("INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri) VALUES ('blank', '', 'n', '/x')");
    // Limits below 1 rise to 1 and 5000 falls to 1000. The padded id finds nothing because the
    // filter does not trim.
    const std::tuple<const char*, Json, std::size_t> cases[] = {
        {"default limit", Json::object(), 200},
        {"limit 0", {{"limit", 0}}, 1},
        {"limit -5", {{"limit", -5}}, 1},
        {"limit 5000", {{"limit", 5000}}, 1000},
        {"empty dataset id", {{"datasetId", ""}}, 1},
        {"padded dataset id", {{"datasetId", " ds"}}, 0},
    };
    for (const auto& [label, args, want] : cases) EXPECT_EQ(ok("list_published_assets", args).size(), want) << label;
    EXPECT_EQ(ok("list_published_assets", {{"datasetId", ""}})[0]["asset_id"], "blank");
}

TEST_F(CatalogTest, SnapshotsComeCommittedNewestFirstThenUncommitted) {
    add_dataset("ds");
    // `s3` and `s4` share the commit time 9, so the higher id goes first; `s2` has no commit time
    // and goes last although its id is above that of `s1`.
    exec(R"sql(INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri) VALUES ('as1', 'ds', 'n', '/x');
        INSERT INTO catalog_snapshots (id, asset_id, snapshot_id, committed_at_ms) VALUES
            (1, 'as1', 's1', 5), (2, 'as1', 's2', NULL), (3, 'as1', 's3', 9), (4, 'as1', 's4', 9);)sql");
    std::vector<std::int64_t> ids;
    for (const Json& s : ok("list_catalog_snapshots_for_asset", {{"assetId", "as1"}})) ids.push_back(s["id"]);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 3, 1, 2}));
    EXPECT_EQ(ok("list_catalog_snapshots_for_asset", {{"assetId", "as1"}, {"limit", 0}}).size(), 1u);
    EXPECT_EQ(ok("list_catalog_snapshots_for_asset", {{"assetId", "none"}}), Json::array());
}

TEST_F(CatalogTest, DefaultSinkProfileIsTheNewestMarkedDefault) {
    EXPECT_FALSE(memory::get_default_sink_profile(*kb_).has_value());
    // Any nonzero flag marks a default here, as the 2 of `new` shows. `plain` is the most recent
    // row but has flag 0, so it is passed over.
    exec(R"sql(INSERT INTO sink_profiles (profile_id, name, is_default, landing_prefix, curated_prefix, updated_at)
        VALUES ('old', 'a', 1, 's3://l', 's3://c', '2024-01-01 00:00:00'),
               ('new', 'b', 2, 's3://l', 's3://c', '2024-06-01 00:00:00'),
               ('plain', 'c', 0, 's3://l', 's3://c', '2025-01-01 00:00:00');)sql");
    EXPECT_EQ(memory::get_default_sink_profile(*kb_)->profile_id, "new");
}

TEST(UriJoin, TrimsThePartAndJoinsWithOneSlash) {
    // The part loses its outer blanks and its leading slash but keeps a trailing one; the base
    // loses its trailing slashes but keeps its blanks. A blank part returns the base without a
    // slash, while an empty base still gets one.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"s3://lake/root/", "/bronze", "s3://lake/root/bronze"},
        {"root", "   ", "root"},
        {"root//", "  a/b/  ", "root/a/b/"},
        {"", "x", "/x"},
        {" s3://b ", "x", " s3://b /x"},
    };
    for (const auto& [base, part, want] : cases) EXPECT_EQ(catalog::uri_join(base, part), want) << base << "+" << part;
}

TEST_F(CatalogTest, CoverageCountsOnlyExactPublishEventsOfTheAsset) {
    EXPECT_TRUE(memory::check_lineage_coverage(*kb_).empty());
    add_dataset("ds");
    // `two` has two events yet gives one report row. `one` counts although its artifact type is
    // `table`. `Publish` and `publish ` do not match, and the event of dataset `ds` covers none of
    // its assets. The creation dates run backwards to fix the report's order, newest first.
    exec(R"sql(INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri, created_at) VALUES
            ('two', 'ds', 'n', '/x', '2024-01-04'), ('one', 'ds', 'n', '/x', '2024-01-03'),
            ('cased', 'ds', 'n', '/x', '2024-01-02'), ('none', 'ds', 'n', '/x', '2024-01-01');
        INSERT INTO lineage_events (lineage_id, stage, artifact_type, artifact_id, payload_json) VALUES
            ('l', 'publish', 'asset', 'two', '{}'), ('l', 'publish', 'asset', 'two', '{}'),
            ('l', 'publish', 'table', 'one', '{}'), ('l', 'Publish', 'asset', 'cased', '{}'),
            ('l', 'publish ', 'asset', 'cased', '{}'), ('l', 'ingest', 'asset', 'none', '{}'),
            ('l', 'publish', 'dataset', 'ds', '{}');)sql");
    Json report = memory::check_lineage_coverage(*kb_);
    EXPECT_EQ(report, Json::parse(R"([{"asset_id":"two","dataset_id":"ds","has_publish_lineage":true},
        {"asset_id":"one","dataset_id":"ds","has_publish_lineage":true},
        {"asset_id":"cased","dataset_id":"ds","has_publish_lineage":false},
        {"asset_id":"none","dataset_id":"ds","has_publish_lineage":false}])"));
}

}  // namespace
}  // namespace varnoth::testing
