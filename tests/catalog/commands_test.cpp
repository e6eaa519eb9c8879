// The catalog commands as the page calls them: their JSON, and their answer before the
// knowledge base opens.
#include "catalog/catalog_fixture.hpp"

namespace varnoth::testing {
namespace {

// Store times vary; golden objects carry "T" in their place.
Json without_times(Json j) {
    // Works on its own copy and goes down through arrays and objects; other values come back
    // unchanged.
    if (j.is_array()) {
        for (Json& e : j) e = without_times(e);
    } else if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& k = it.key();
            // Both spellings are needed because datasets answer in camel case and assets in snake
            // case. A null time stays null, so a golden object still tells a missing time from a
            // set one.
            if (k == "createdAt" || k == "updatedAt" || k == "created_at" || k == "updated_at")
                it.value() = it.value().is_null() ? Json(nullptr) : Json("T");
            else
                it.value() = without_times(it.value());
        }
    }
    return j;
}

TEST_F(CatalogTest, EveryCommandAnswersNotInitializedBeforeTheKnowledgeBaseOpens) {
    runtime_->app->knowledge_base->set(nullptr);
    // The records carry their required fields, so the commands get past reading their arguments
    // and the answer is about the knowledge base.
    const Json dataset = {{"datasetId", "d"}, {"name", "n"}, {"layer", "l"}, {"sinkUri", "s"}};
    const Json asset = {{"assetId", "a"}, {"datasetId", "d"}, {"name", "n"}, {"sinkUri", "s"}};
    const Json promotion = {{"promotionId", "p"}, {"datasetId", "d"}, {"fromZone", "a"}, {"toZone", "b"}};
    const Json registration = {{"registrationId", "r"}, {"datasetId", "d"}, {"sourceId", "s"},
                               {"ingestMode", "full"},  {"storageClass", "warehouse"}, {"tableFormat", "native"}};
    // The last two commands in the table answer with the second text; the others use the first.
    const std::string kb = "Knowledge base not initialized", db = "Database not initialized";
    const std::tuple<const char*, Json, std::string> cases[] = {
        {"list_catalog_datasets", Json::object(), kb},
        {"upsert_catalog_dataset", {{"dataset", dataset}}, kb},
        {"delete_catalog_dataset", {{"datasetId", "d"}}, kb},
        {"set_catalog_engine_binding", {{"datasetId", "d"}}, kb},
        {"get_catalog_dataset_detail", {{"datasetId", "d"}}, kb},
        {"upsert_published_asset", {{"asset", asset}}, kb},
        {"list_published_assets", Json::object(), kb},
        {"list_catalog_snapshots_for_asset", {{"assetId", "a"}}, kb},
        {"upsert_catalog_zone_promotion", {{"input", promotion}}, kb},
        {"list_catalog_zone_promotions", Json::object(), kb},
        {"delete_catalog_zone_promotion", {{"promotionId", "p"}}, kb},
        {"finalize_zone_promotion", {{"input", {{"requestId", "r"}, {"promotionId", "p"}}}}, kb},
        {"list_column_lineage_events", {{"datasetId", "d"}}, kb},
        {"column_lineage_diff", {{"beforeRunId", "a"}, {"afterRunId", "b"}}, kb},
        {"upsert_ingest_registration", {{"registration", registration}}, kb},
        {"lake_provision", {{"input", {{"requestId", "r"}, {"baseUri", "s3://x"}, {"datasetPrefix", "p"}}}}, kb},
        {"peek_published_parquet_asset", {{"assetId", "a"}}, kb},
        {"enqueue_lake_publish_proposal", {{"tableName", "t"}}, db},
        {"export_outcome_audit_jsonl", {{"targetPath", (dir_ / "out.jsonl").string()}}, db},
    };
    for (const auto& [name, args, want] : cases) EXPECT_EQ(error(name, args), want) << name;
    // The refused export must not have created its target file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.jsonl"));
    // Bronze registration looks for the engine first.
    EXPECT_EQ(error("auto_register_bronze_from_active_engine"), "No active engine — connect to a data source first.");
}

TEST_F(CatalogTest, DatasetCommandsAnswerTheRecordsOfTheStore) {
    // A null version counts as not given and becomes 1, and omitted tags become "[]". The binding
    // sent here is dropped: it reads null until `set_catalog_engine_binding` writes it.
    Json stored = ok("upsert_catalog_dataset",
                     {{"dataset",
                       {{"datasetId", "ds_sales"}, {"name", "Sales"}, {"layer", "gold"}, {"sinkUri", "s3://lake/sales"},
                        {"version", nullptr}, {"owner", "ana"}, {"engineTableBinding", "ignored"}}}});
    EXPECT_EQ(without_times(stored), Json::parse(R"({"datasetId":"ds_sales","name":"Sales","layer":"gold",
        "sinkUri":"s3://lake/sales","schemaHash":null,"version":1,"owner":"ana","tagsJson":"[]","createdAt":"T",
        "updatedAt":"T","catalogUri":null,"warehouseUri":null,"lastSnapshotId":null,"openTableFormat":null,
        "engineTableBinding":null})"));

    EXPECT_EQ(ok("set_catalog_engine_binding", {{"datasetId", "ds_sales"}, {"engineTable", "main.sales"}}), nullptr);
    // The layer filter trims and ignores case, so " GOLD " finds "gold", and a null limit is taken
    // as left out.
    Json listed = ok("list_catalog_datasets", {{"layer", " GOLD "}, {"limit", nullptr}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["engineTableBinding"], "main.sales");
    EXPECT_EQ(ok("list_catalog_datasets", {{"layer", "silver"}}), Json::array());

    EXPECT_EQ(error("upsert_catalog_dataset", {{"dataset", {{"datasetId", "x"}, {"name", "n"}, {"layer", "l"}}}}),
              "invalid args `dataset` for command `upsert_catalog_dataset`: missing field `sinkUri`");
    EXPECT_EQ(error("upsert_catalog_dataset",
                    {{"dataset", {{"datasetId", "x"}, {"name", "n"}, {"layer", "l"}, {"sinkUri", "s"}, {"version", 0}}}}),
              "catalog dataset version must be >= 1");
    // Binding an unknown dataset is an error, whereas deleting one answers false and asking for
    // its detail answers null.
    EXPECT_EQ(error("set_catalog_engine_binding", {{"datasetId", "nope"}}), "no catalog_datasets row with dataset_id = nope");
    EXPECT_EQ(ok("delete_catalog_dataset", {{"datasetId", "ds_sales"}}), true);
    EXPECT_EQ(ok("delete_catalog_dataset", {{"datasetId", "ds_sales"}}), false);
    EXPECT_EQ(ok("get_catalog_dataset_detail", {{"datasetId", "ds_sales"}}), nullptr);
}

// Every edit of a stored row, as the Catalog sends it with the version it read: a change moves the
// row one version past it, a save that changes nothing keeps the version, and an edit read before
// the row last changed is refused with nothing written. Datasets and assets alike.
TEST_F(CatalogTest, AnEditIsStoredOneVersionPastTheVersionItWasRead) {
    // The dataset is stored without a version, so it starts at 1, the version that the rename
    // below was read at.
    add_dataset("ds");
    // The steps share one dataset and one asset and run in order; each expects the versions left
    // by the steps before it, so they cannot be reordered or dropped singly.
    struct Step {
        const char* label;
        const char* command;
        Json fields;           // over the record of the stored row
        std::int64_t read;     // the version the edit was read at
        std::string want;      // the version stored after it, or the refusal
    };
    // The highest signed 64-bit value, as text for the SQL and for the expected message.
    const std::string top = "9223372036854775807";
    // The dataset goes from 1 to 2 by the rename, stays at 2 when the same is saved again, refuses
    // the edit read at 1, and reaches 3 with the tags. The asset is new, so its 2 is stored as
    // sent; the table format makes it 3, and the edit read at 2 is refused.
    const Step steps[] = {
        {"new asset: as sent", "upsert_published_asset", {{"assetId", "as"}, {"datasetId", "ds"}}, 2, "2"},
        {"rename", "upsert_catalog_dataset", {{"name", "renamed"}}, 1, "2"},
        {"the same again", "upsert_catalog_dataset", {{"name", "renamed"}}, 2, "2"},
        {"an owner from a stale read", "upsert_catalog_dataset", {{"name", "renamed"}, {"owner", "ana"}}, 1,
         "Dataset ds changed since it was read (read at version 1, now at version 2); nothing was saved: reload "
         "it and edit again"},
        {"tags", "upsert_catalog_dataset", {{"name", "renamed"}, {"tagsJson", R"(["pii"])"}}, 2, "3"},
        {"table format", "upsert_published_asset", {{"assetId", "as"}, {"datasetId", "ds"}, {"tableFormat", "delta"}}, 2, "3"},
        {"an asset from a stale read", "upsert_published_asset", {{"assetId", "as"}, {"datasetId", "ds"}}, 2,
         "Published asset as changed since it was read (read at version 2, now at version 3); nothing was saved: "
         "reload it and edit again"},
    };
    // Builds a complete record, because an upsert replaces omitted columns. That is why later
    // dataset steps repeat the name "renamed": without it they would set the name back to "name
    // ds".
    auto record = [&](const char* command, const Json& fields, std::int64_t read) {
        Json r = std::string(command) == "upsert_catalog_dataset"
                     ? Json{{"datasetId", "ds"}, {"name", "name ds"}, {"layer", "bronze"}, {"sinkUri", "/lake/ds"}}
                     : Json{{"name", "asset"}, {"sinkUri", "/lake/as"}};
        r.update(fields);
        r["version"] = read;
        // The two commands expect their record under different argument names.
        return Json{{std::string(command) == "upsert_catalog_dataset" ? "dataset" : "asset", r}};
    };
    for (const Step& step : steps) {
        const Json args = record(step.command, step.fields, step.read);
        // A wanted text that starts with a digit is a version, anything else a refusal. The cast
        // is needed because `isdigit` is undefined for negative values, which a plain char may
        // hold.
        if (std::isdigit(static_cast<unsigned char>(step.want[0])))
            EXPECT_EQ(ok(step.command, args)["version"].dump(), step.want) << step.label;
        else
            EXPECT_EQ(error(step.command, args), step.want) << step.label;
    }
    auto conn = kb_->acquire();
    // The dash stands for a null owner: the refused stale edit did not store "ana", and the
    // version is 3 after the two edits that changed something.
    EXPECT_EQ(conn->query_text("SELECT name || coalesce(owner, '-') || version FROM catalog_datasets"), "renamed-3");
    // Set directly in the table, since reaching this version by edits is not practical.
    conn->execute("UPDATE catalog_datasets SET version = " + top);
    // The version read equals the stored one, so the edit is not stale. It does change the row,
    // though, and one more than this value does not fit in 64 bits, so it is refused instead of
    // wrapping round.
    EXPECT_EQ(error("upsert_catalog_dataset", record("upsert_catalog_dataset", {{"owner", "bo"}}, INT64_MAX)),
              "Dataset ds is at version " + top + ", which cannot be raised; nothing was saved");
}

TEST_F(CatalogTest, DetailJoinsAssetsPromotionsAndSnapshotsInTheirOwnKeyStyles) {
    add_dataset("ds");
    // Rows go in parents first, dataset before asset before snapshot. The snapshot ids are fixed
    // because the order checked at the end is stated in them.
    exec(R"sql(
        INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri, version, table_format)
            VALUES ('as1', 'ds', 'Orders', '/lake/orders', 2, 'parquet');
        INSERT INTO catalog_snapshots (id, asset_id, snapshot_id, committed_at_ms, parent_snapshot_id)
            VALUES (1, 'as1', 's1', 5, NULL), (2, 'as1', 's2', NULL, 's1'), (3, 'as1', 's3', 9, 's1');
        INSERT INTO catalog_zone_promotions (promotion_id, dataset_id, from_zone, to_zone, from_asset_id)
            VALUES ('p1', 'ds', 'silver', 'gold', 'as1');
    )sql");
    Json detail = without_times(ok("get_catalog_dataset_detail", {{"datasetId", "ds"}}));
    EXPECT_EQ(detail["dataset"]["datasetId"], "ds");
    // Assets keep snake case inside the detail, while the dataset, promotions and snapshots around
    // them use camel case. A page reading the detail depends on both, so neither can be unified on
    // its own.
    EXPECT_EQ(detail["assets"], Json::parse(R"([{"asset_id":"as1","dataset_id":"ds","name":"Orders",
        "sink_uri":"/lake/orders","schema_hash":null,"version":2,"table_format":"parquet","metadata_pointer":null,
        "partition_spec_json":null,"created_at":"T","updated_at":"T"}])"));
    EXPECT_EQ(detail["promotions"], Json::parse(R"([{"promotionId":"p1","datasetId":"ds","fromZone":"silver",
        "toZone":"gold","fromAssetId":"as1","toAssetId":null,"note":null,"createdAt":"T"}])"));
    // The insert gives no summary, so "{}" is the default of the store.
    EXPECT_EQ(detail["snapshots"][0], Json::parse(R"({"id":3,"assetId":"as1","snapshotId":"s3","committedAtMs":9,
        "parentSnapshotId":"s1","summaryJson":"{}","createdAt":"T"})"));
    // Commit time decides, newest first: 9, then 5, then the uncommitted snapshot 2, the same
    // order that `list_catalog_snapshots_for_asset` gives.
    std::vector<std::int64_t> order;
    for (const Json& s : detail["snapshots"]) order.push_back(s["id"]);
    EXPECT_EQ(order, (std::vector<std::int64_t>{3, 1, 2}));
}

}  // namespace
}  // namespace varnoth::testing
