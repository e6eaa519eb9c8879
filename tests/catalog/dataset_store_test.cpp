/*
 * Runs the dataset catalog's store functions against the fixture's database and checks the rows
 * they return, the exact text of their errors and what is left in the tables. Each test seeds rows
 * with add_dataset or raw SQL, calls a memory:: function through kb_, then compares. Where a time
 * matters, SQL first moves it into the past, so that order and "was updated" checks do not depend
 * on how fast the test runs.
 */
#include "catalog/catalog_fixture.hpp"
#include "support/error_of.hpp"

namespace varnoth::testing {
namespace {

using memory::CatalogDatasetInput;

// Keeps the order of the rows, so one comparison checks both which rows came back and how they
// were sorted.
std::vector<std::string> ids(const std::vector<memory::CatalogDatasetRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.dataset_id);
    return out;
}

TEST_F(CatalogTest, ListClampsTheLimitAndFiltersTheTrimmedLayerIgnoringCase) {
    add_dataset("a", "silver");
    add_dataset("b", "SILVER");
    add_dataset("c", "Silver");
    add_dataset("d", "gold");
    // The ages disagree with the order of insertion: d goes in last but becomes the oldest with
    // 40, and c becomes the newest with 10. A list sorted by insertion would give d first and
    // fail.
    age("catalog_datasets", "dataset_id", "a", 30);
    age("catalog_datasets", "dataset_id", "b", 20);
    age("catalog_datasets", "dataset_id", "c", 10);
    age("catalog_datasets", "dataset_id", "d", 40);

    struct Case {
        const char* label;
        std::optional<std::string> layer;
        std::int64_t limit;
        std::vector<std::string> want;
    };
    // The limit is raised to at least 1, so 0 and -5 both give just c. The layer is trimmed, the
    // no-break space U+00A0 included, and compared without case, so the padded "Silver" finds the
    // rows stored as silver, SILVER and Silver. A layer with nothing left after trimming does not
    // filter, while an unknown one gives an empty list and no error.
    const Case cases[] = {
        {"no layer: every row, newest first", std::nullopt, 200, {"c", "b", "a", "d"}},
        {"limit 0 gives one row", std::nullopt, 0, {"c"}},
        {"negative limit gives one row", std::nullopt, -5, {"c"}},
        {"padded layer in another case", "  Silver \u00a0", 200, {"c", "b", "a"}},
        {"blank layer means every layer", "   ", 200, {"c", "b", "a", "d"}},
        {"empty layer means every layer", "", 2, {"c", "b"}},
        {"unknown layer", "platinum", 200, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(memory::list_catalog_datasets(*kb_, c.layer, c.limit)), c.want) << c.label;
}

TEST_F(CatalogTest, ListNeverAnswersMoreThanOneThousandRows) {
    // Seeds 1005 rows, five more than the cap, so a request for 5000 that gets 1000 was cut by the
    // cap and did not simply run out of rows.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
         "INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) SELECT 'ds' || i, 'n', 'raw', '/x' FROM n");
    EXPECT_EQ(memory::list_catalog_datasets(*kb_, std::nullopt, 5000).size(), 1000u);
}

// The first upsert fills the optional fields and the second leaves them unset, so whatever
// survives the second shows which columns an upsert leaves alone.
TEST_F(CatalogTest, UpsertReplacesEveryColumnButCreationAndEngineBinding) {
    CatalogDatasetInput full;
    full.dataset_id = "ds_sales";
    full.name = "Sales";
    full.layer = "staging";  // not a lake layer: stored as sent
    full.sink_uri = "s3://lake/sales";
    full.schema_hash = "h1";
    full.version = 3;
    full.owner = "ana";
    full.tags_json = "not json";
    full.catalog_uri = "c";
    full.warehouse_uri = "w";
    full.last_snapshot_id = "s";
    full.open_table_format = "iceberg";
    auto first = memory::upsert_catalog_dataset(*kb_, full);
    EXPECT_EQ(first.layer, "staging");
    EXPECT_EQ(first.tags_json, "not json");
    // The binding has its own call. The second upsert sends none and must still find main.sales in
    // place.
    memory::set_catalog_engine_binding(*kb_, "ds_sales", "main.sales");
    // Without this the two upserts could carry the same time. With a fixed past value created_at
    // must come back exactly, and updated_at must compare greater; plain text comparison works
    // because this format sorts by time.
    exec("UPDATE catalog_datasets SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");

    CatalogDatasetInput bare;
    bare.dataset_id = "ds_sales";
    bare.name = "Sales 2";
    bare.layer = "gold";
    bare.sink_uri = "s3://lake/sales2";
    // The version sent is the one the caller last saw, not the one wanted: sending 3 along with
    // changed fields gives 4.
    bare.version = 3;  // as read
    auto second = memory::upsert_catalog_dataset(*kb_, bare);
    EXPECT_EQ(second.created_at, "2020-01-01 00:00:00");
    EXPECT_GT(second.updated_at, "2020-01-01 00:00:00");
    EXPECT_EQ(second.engine_table_binding, "main.sales");
    EXPECT_EQ(second.version, 4);
    EXPECT_EQ(second.tags_json, "[]");
    // An upsert replaces and does not merge, so a field left unset clears its column to null. The
    // tags are the exception above: they fall back to an empty JSON array.
    for (const auto& cleared : {second.schema_hash, second.owner, second.catalog_uri, second.warehouse_uri,
                                second.last_snapshot_id, second.open_table_format})
        EXPECT_FALSE(cleared.has_value());
}

TEST_F(CatalogTest, UpsertRefusesBadVersionsAndOversizedTextsBeforeWriting) {
    // The limit is inclusive: 262'144 bytes are accepted and 262'145 are refused, with the column
    // and the actual size in the message.
    const std::size_t limit = 262'144;
    struct Case {
        const char* label;
        std::function<void(CatalogDatasetInput&)> change;
        std::string want;
    };
    // Each change is applied to an otherwise valid input, so the error belongs to that change. The
    // second case breaks two rules at once, and its expected text shows that the version is
    // checked before the sizes.
    const Case cases[] = {
        {"version 0", [](auto& in) { in.version = 0; }, "catalog dataset version must be >= 1"},
        {"version -1 before a size check", [&](auto& in) { in.version = -1, in.tags_json = bytes(limit + 1); },
         "catalog dataset version must be >= 1"},
        {"tags at the limit", [&](auto& in) { in.tags_json = bytes(limit); }, "(no error)"},
        {"tags over the limit", [&](auto& in) { in.tags_json = bytes(limit + 1); },
         size_error("catalog_datasets.tags_json", limit + 1)},
        {"catalog uri", [&](auto& in) { in.catalog_uri = bytes(limit + 1); },
         size_error("catalog_datasets.catalog_uri", limit + 1)},
        {"warehouse uri", [&](auto& in) { in.warehouse_uri = bytes(limit + 1); },
         size_error("catalog_datasets.warehouse_uri", limit + 1)},
        {"snapshot id", [&](auto& in) { in.last_snapshot_id = bytes(limit + 1); },
         size_error("catalog_datasets.last_snapshot_id", limit + 1)},
        {"open table format", [&](auto& in) { in.open_table_format = bytes(limit + 1); },
         size_error("catalog_datasets.open_table_format", limit + 1)},
    };
    for (const Case& c : cases) {
        CatalogDatasetInput in;
        in.dataset_id = "ds";
        in.name = in.layer = in.sink_uri = "x";
        c.change(in);
        // error_of gives the text of the error raised, or "(no error)" when the call succeeds, so
        // accepted and refused inputs share one table.
        EXPECT_EQ(error_of([&] { memory::upsert_catalog_dataset(*kb_, in); }), c.want) << c.label;
        EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_datasets"), c.want == "(no error)" ? 1 : 0) << c.label;
        // The case at the limit leaves a row behind. If it stayed, the refused cases after it
        // would count 1 instead of 0.
        exec("DELETE FROM catalog_datasets");
    }
}

TEST_F(CatalogTest, DeleteCascadesThroughEveryChildTable) {
    add_dataset("ds_a");
    add_dataset("ds_keep");
    // Each child table gets one row for the dataset that goes and one for the dataset that stays.
    // Snapshots refer to an asset and not to a dataset, so the row of as_a can only go by way of
    // published_assets, two steps down.
    exec(R"sql(
        INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri) VALUES ('as_a', 'ds_a', 'n', '/x'),
            ('as_keep', 'ds_keep', 'n', '/y');
        INSERT INTO catalog_snapshots (asset_id, snapshot_id) VALUES ('as_a', 's1'), ('as_keep', 's1');
        INSERT INTO catalog_zone_promotions (promotion_id, dataset_id, from_zone, to_zone)
            VALUES ('p_a', 'ds_a', 'bronze', 'silver'), ('p_keep', 'ds_keep', 'bronze', 'silver');
        INSERT INTO ingest_registrations (registration_id, dataset_id, source_id, ingest_mode, storage_class,
            table_format) VALUES ('r_a', 'ds_a', 'src', 'batch', 'managed', 'parquet'),
            ('r_keep', 'ds_keep', 'src', 'batch', 'managed', 'parquet');
        INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind)
            VALUES ('e_a', 'ds_a', '*', 'x'), ('e_keep', 'ds_keep', '*', 'x');
    )sql");

    EXPECT_TRUE(memory::delete_catalog_dataset(*kb_, "ds_a"));
    // Deleting a dataset that is already gone answers false and raises nothing.
    EXPECT_FALSE(memory::delete_catalog_dataset(*kb_, "ds_a"));
    // One row must remain in each table: 2 would mean the delete did not reach it, 0 that it also
    // took the rows of ds_keep.
    for (const char* table : {"catalog_datasets", "published_assets", "catalog_snapshots", "catalog_zone_promotions",
                              "ingest_registrations", "column_lineage_events"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
}

TEST_F(CatalogTest, EngineBindingSetsClearsAndRefusesMissingDatasets) {
    add_dataset("ds_a");
    exec("UPDATE catalog_datasets SET updated_at = '2020-01-01 00:00:00'");
    // Passing nullopt leaves the binding null and still counts as a change to the row, so
    // updated_at moves on from the past value set above.
    memory::set_catalog_engine_binding(*kb_, "ds_a", std::nullopt);
    auto row = memory::get_catalog_dataset(*kb_, "ds_a");
    EXPECT_FALSE(row->engine_table_binding.has_value());
    EXPECT_GT(row->updated_at, "2020-01-01 00:00:00");

    // The id is matched as sent, without trimming. The message repeats it with its leading space,
    // hence the two spaces after the equals sign.
    EXPECT_EQ(error_of([&] { memory::set_catalog_engine_binding(*kb_, " ds_a", "t"); }),
              "no catalog_datasets row with dataset_id =  ds_a");
    // The dataset exists here, so the size, one byte over the limit, is the only reason to refuse.
    EXPECT_EQ(error_of([&] { memory::set_catalog_engine_binding(*kb_, "ds_a", bytes(262'145)); }),
              size_error("catalog_datasets.engine_table_binding", 262'145));
}

}  // namespace
}  // namespace varnoth::testing
