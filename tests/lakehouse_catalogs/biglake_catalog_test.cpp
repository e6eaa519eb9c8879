// The BigLake client against a loopback metastore that checks the bearer token: the Iceberg and
// Hive bodies, create by tableId and update by updateMask, and the reading of answers.
#include "fakes/biglake_fake.hpp"
#include "lakehouse_catalogs/biglake_catalog.hpp"

#include <gtest/gtest.h>

namespace varnoth::testing {
namespace {

using lakehouse::LakehouseCatalogError;
using lakehouse::LakehouseTableSpec;
using lakehouse_catalogs::BigLakeCatalogConfig;
using lakehouse_catalogs::BigLakeLakehouseCatalog;
using Kind = lakehouse::LakehouseCatalogErrorKind;

const std::string kBigLakeToken = "ya29.biglake-token";

// Format and table are spliced into the JSON text unescaped, so neither may hold a quote or
// backslash. The space in "sales db" makes the tests show percent-encoding in the path, and the
// stale delta_log_path shows which formats overwrite it.
LakehouseTableSpec biglake_spec(const std::string& format, const std::string& table = "orders") {
    return LakehouseTableSpec::from_json(Json::parse(R"({
        "id": {"catalog": "ignored", "database": "sales db", "table": ")" + table + R"("},
        "format": ")" + format + R"(", "storage_uri": "gs://b/orders",
        "metadata_pointer": "gs://b/orders/metadata/v3.metadata.json",
        "columns": [{"name": "id", "data_type": "INT64", "nullable": false, "comment": "key"}],
        "parameters": {"z": "1", "delta_log_path": "old"}})"));
}

// The slash added to the base is deliberate: the targets checked below still begin with a single
// slash, so a configured trailing slash must not double it.
std::unique_ptr<BigLakeLakehouseCatalog> biglake_client(const std::string& base, const std::string& token) {
    return BigLakeLakehouseCatalog::from_config({"proj", "us", "cat", token, base + "/", std::nullopt});
}

TEST(BigLakeCatalog, IcebergIsCreatedByTableIdThenUpdatedWithTheSameBody) {
    fakes::BigLakeFake biglake(kBigLakeToken);
    auto catalog = biglake_client(biglake.base_url(), kBigLakeToken);
    // Each registration is a GET for the table followed by one write: the first GET finds nothing
    // and leads to POST, the second finds the table and leads to PATCH. Two registrations make
    // four requests, so the returned reference is not fetched by a further read.
    auto created = catalog->register_table(biglake_spec("iceberg"));
    EXPECT_EQ(created.format, lakehouse::LakehouseTableFormat::Iceberg);
    EXPECT_EQ(created.storage_uri, "gs://b/orders");
    EXPECT_EQ(created.version_token, "v1");
    // The Iceberg body has no place for the spec's parameters, so "z" and the old delta_log_path
    // are not sent and cannot come back in the answer.
    EXPECT_TRUE(created.parameters.empty());
    catalog->register_table(biglake_spec("iceberg"));
    const auto seen = biglake.requests();
    ASSERT_EQ(seen.size(), 4u);
    const std::string db = "/projects/proj/locations/us/catalogs/cat/databases/sales%20db";
    EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET " + db + "/tables/orders");
    EXPECT_EQ(seen[1].method + " " + seen[1].target, "POST " + db + "/tables?tableId=orders");
    EXPECT_EQ(seen[3].method + " " + seen[3].target, "PATCH " + db + "/tables/orders?updateMask=*");
    // Bodies are compared as text, so the order of members counts as well as their values. An
    // update sends the whole table again, matching updateMask=*.
    EXPECT_EQ(seen[1].body, seen[3].body);
    EXPECT_EQ(seen[1].body,
              R"({"type":"ICEBERG","icebergOptions":{"metadataLocation":"gs://b/orders/metadata/v3.metadata.json"},)"
              R"("schema":{"columns":[{"name":"id","type":"INT64","mode":"REQUIRED","description":"key"}]}})");
    auto read = catalog->get_table(biglake_spec("iceberg").id);
    EXPECT_EQ(read.columns.at(0).comment, "key");
    EXPECT_FALSE(read.columns.at(0).nullable);
    catalog->delete_table(biglake_spec("iceberg").id);
    EXPECT_FALSE(biglake.has_table("sales db", "orders"));
    try {
        catalog->get_table(biglake_spec("iceberg").id);
        FAIL();
    } catch (const LakehouseCatalogError& e) {
        EXPECT_EQ(e.kind(), Kind::NotFound);
        // The message names the table by the catalog in its id, "ignored", while the request path
        // above uses "cat" from the client's configuration.
        EXPECT_EQ(e.message(), "ignored.sales db.orders");
    }
}

TEST(BigLakeCatalog, DeltaAndParquetAreHiveTables) {
    fakes::BigLakeFake biglake(kBigLakeToken);
    auto catalog = biglake_client(biglake.base_url(), kBigLakeToken);
    auto delta = catalog->register_table(biglake_spec("delta", "d"));
    EXPECT_EQ(delta.format, lakehouse::LakehouseTableFormat::Delta);
    // The pointer survives the round trip because the Delta body carries it as delta_log_path, the
    // parameter it is read back from.
    EXPECT_EQ(delta.metadata_pointer, "gs://b/orders/metadata/v3.metadata.json");
    // Index 1 is the POST that follows the existence check. The spec's "old" is replaced by the
    // metadata pointer, the spec's parameters come out in key order rather than in the order
    // given, and the provider is added after them.
    EXPECT_EQ(biglake.requests()[1].body,
              R"({"type":"HIVE","hiveOptions":{"tableType":"EXTERNAL_TABLE","storageDescriptor":{)"
              R"("locationUri":"gs://b/orders","inputFormat":"org.apache.hadoop.hive.ql.io.SymlinkTextInputFormat",)"
              R"("outputFormat":"org.apache.hadoop.hive.ql.io.HiveIgnoreKeyTextOutputFormat",)"
              R"("serdeInfo":{"serializationLib":"org.apache.hadoop.hive.serde2.lazy.LazySimpleSerDe"}},)"
              R"("parameters":{"delta_log_path":"gs://b/orders/metadata/v3.metadata.json","z":"1",)"
              R"("spark.sql.sources.provider":"delta"}},)"
              R"("schema":{"columns":[{"name":"id","type":"INT64","mode":"REQUIRED","description":"key"}]}})");
    auto parquet = catalog->register_table(biglake_spec("parquet", "p"));
    EXPECT_EQ(parquet.format, lakehouse::LakehouseTableFormat::Parquet);
    EXPECT_EQ(parquet.metadata_pointer, "old") << "parquet sends the spec's own delta_log_path unchanged";
    // Two registrations of new tables give GET, POST, GET, POST, so the Parquet body is at index
    // 3. No provider is added for it.
    const Json body = Json::parse(biglake.requests()[3].body);
    EXPECT_EQ(body["hiveOptions"]["parameters"], Json::parse(R"({"delta_log_path":"old","z":"1"})"));
    EXPECT_EQ(body["hiveOptions"]["storageDescriptor"]["serdeInfo"]["serializationLib"],
              "org.apache.hadoop.hive.ql.io.parquet.serde.ParquetHiveSerDe");
}

TEST(BigLakeCatalog, RefusalsAndAnswers) {
    fakes::BigLakeFake biglake(kBigLakeToken);
    try {
        // The wrong token is refused on the existence check itself. That refusal must not be taken
        // for a missing table, or a create would follow it.
        biglake_client(biglake.base_url(), "wrong")->register_table(biglake_spec("iceberg"));
        FAIL();
    } catch (const LakehouseCatalogError& e) {
        EXPECT_EQ(e.kind(), Kind::Auth);
    }
    EXPECT_EQ(biglake.requests().size(), 1u) << "nothing written after a refused check";
    try {
        // A location of one space counts as empty, and the refusal comes from building the client,
        // before any table is named.
        BigLakeLakehouseCatalog::from_config({"p", " ", "c", "t", std::nullopt, std::nullopt});
        FAIL();
    } catch (const LakehouseCatalogError& e) {
        EXPECT_EQ(e.message(), "location must be non-empty");
    }
    EXPECT_THROW(BigLakeCatalogConfig::from_json_text(R"({"project_id":"p","location":"l","catalog_id":"c"})"),
                 InvalidInput);

    const lakehouse::LakehouseTableId id{"", "d", "t"};
    // The answer has no type, so the provider decides, in any case: "DELTA" gives Delta. Without
    // delta_log_path the pointer falls back to the location. The numeric parameter and the column
    // with a numeric name are dropped, "required" counts in lower case, and a column without a
    // type becomes STRING.
    auto hive = lakehouse_catalogs::biglake_value_to_ref(id, Json::parse(R"({"hiveOptions":{
        "storageDescriptor":{"locationUri":"gs://x"},"parameters":{"spark.sql.sources.provider":"DELTA","n":1}},
        "schema":{"columns":[{"name":"a","mode":"required"},{"name":"b"},{"name":3}]},"etag":7,"updateTime":"u"})"));
    EXPECT_EQ(hive.format, lakehouse::LakehouseTableFormat::Delta);
    EXPECT_EQ(hive.metadata_pointer, "gs://x");
    EXPECT_EQ(hive.parameters.size(), 1u);
    ASSERT_EQ(hive.columns.size(), 2u);
    EXPECT_FALSE(hive.columns[0].nullable);
    EXPECT_EQ(hive.columns[1].data_type, "STRING");
    // An etag that is present but not a string yields no token, even though updateTime is there.
    // The fallback to updateTime needs the etag to be absent, as in the next answer.
    EXPECT_EQ(hive.version_token, std::nullopt);
    auto bare = lakehouse_catalogs::biglake_value_to_ref(id, Json::parse(R"({"type":"iceberg","updateTime":"u"})"));
    EXPECT_EQ(bare.format, lakehouse::LakehouseTableFormat::Parquet) << "the type is matched in exact case";
    EXPECT_EQ(bare.version_token, "u");
}

}  // namespace
}  // namespace varnoth::testing
