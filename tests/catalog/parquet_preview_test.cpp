// The Parquet preview of published assets, on files DuckDB writes in the test.
#include "catalog/catalog_fixture.hpp"
#include "query_engine_embedded/embedded_fixtures.hpp"

namespace varnoth::testing {
namespace {

constexpr const char* kParquetOnly =
    "peek_published_parquet_asset only supports Parquet files today; Iceberg/Delta open-table readers are tracked "
    "for a later Phase 2 slice.";

class PreviewTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        add_dataset("ds");
        // A quote in the folder name: the path is bound, so it cannot change the statement.
        std::filesystem::create_directories(root() / "part" / "sub");
        // Twice the cap of 10000 rows, so a large limit is seen to be cut.
        write("big.parquet", "SELECT i FROM range(20000) t(i)");
        write("part/a.parquet", "SELECT 1 AS i UNION ALL SELECT 2");
        write("part/sub/b.parquet", "SELECT 3 AS i");
        write("empty.parquet", "SELECT 1 AS i WHERE false");
        write_text(root() / "part" / "notes.txt", "not data");
    }
    std::filesystem::path root() const { return folder_ / "it's here"; }
    // Here the path is written into the statement itself, so each quote in it is doubled: it's
    // becomes it''s.
    void write(const std::string& name, const std::string& select) {
        std::string path = (root() / name).string();
        std::string quoted;
        for (char c : path) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        bare_duckdb("COPY (" + select + ") TO '" + quoted + "' (FORMAT parquet)");
    }
    // The values are given by position, with the sink fourth and the format seventh, so this line
    // depends on the order of the fields in the input struct.
    void asset(const std::string& id, const std::string& sink_uri, const std::optional<std::string>& format) {
        memory::upsert_published_asset(*kb_, {id, "ds", id, sink_uri, std::nullopt, 1, format, std::nullopt, std::nullopt});
    }
    // A null limit is sent as it is and means the same as no limit at all.
    Json peek(const std::string& id, const Json& limit = nullptr) {
        return ok("peek_published_parquet_asset", {{"assetId", id}, {"rowLimit", limit}});
    }

    TempFolder folder_;
};

TEST_F(PreviewTest, ReadsFilesFoldersAndFileUris) {
    // The path is trimmed before use, and a missing format does not stop a Parquet file from being
    // read.
    asset("file", "  " + (root() / "big.parquet").string() + " ", std::nullopt);
    asset("folder", (root() / "part").string(), "PARQUET");
    // The prefix goes straight in front of the plain path; the space and the quote in the folder
    // name are not percent-encoded.
    asset("uri", "file://" + (root() / "part" / "a.parquet").string(), std::nullopt);
    asset("empty", (root() / "empty.parquet").string(), std::nullopt);

    // Without a limit 500 rows come back, 0 is raised to 1, and 20000 is cut to 10000. The folder
    // gives two rows from a.parquet and one from the file in sub, and notes.txt is passed over.
    const std::tuple<const char*, const char*, Json, std::uint64_t> cases[] = {
        {"absent limit", "file", nullptr, 500},
        {"limit 0", "file", 0, 1},
        {"limit 20000", "file", 20000, 10000},
        {"folder of files", "folder", nullptr, 3},
        {"file uri", "uri", 10, 2},
        {"zero-row file", "empty", nullptr, 0},
    };
    for (const auto& [label, id, limit, rows] : cases) {
        Json result = peek(id, limit);
        // Only the first 200 characters go into the message, since a result can hold 10000 rows.
        EXPECT_EQ(result["row_count"], rows) << label << " " << result.dump().substr(0, 200);
        EXPECT_EQ(result["rows"].size(), rows) << label;
    }
    EXPECT_EQ(peek("folder")["columns"], Json::parse(R"(["i"])"));
}

TEST_F(PreviewTest, RefusesWhatIsNotALocalParquetAsset) {
    // The format is checked before the path, so this folder need not exist. The s3 asset names no
    // format, gets past that check and is then looked up as a local path.
    asset("delta", "/data/orders", "Delta");
    asset("s3", "s3://bucket/x.parquet", std::nullopt);
    // This file exists and is labelled parquet, so it passes both checks and fails only when it is
    // read.
    asset("text", (root() / "part" / "notes.txt").string(), "parquet");
    EXPECT_EQ(error("peek_published_parquet_asset", {{"assetId", "nope"}}), "Unknown published asset: nope");
    EXPECT_EQ(error("peek_published_parquet_asset", {{"assetId", "delta"}}), kParquetOnly);
    EXPECT_EQ(error("peek_published_parquet_asset", {{"assetId", "s3"}}), "path does not exist: s3://bucket/x.parquet");
    EXPECT_EQ(error("peek_published_parquet_asset", {{"assetId", "text"}}),
              "read_parquet failed for " + (root() / "part" / "notes.txt").string());
    // A negative limit is refused while the arguments are decoded, before the asset is looked up,
    // and so is not raised to 1 as 0 is.
    EXPECT_EQ(error("peek_published_parquet_asset", {{"assetId", "s3"}, {"rowLimit", -1}}),
              "invalid args `rowLimit` for command `peek_published_parquet_asset`: invalid value: integer `-1`, "
              "expected u64");
}

}  // namespace
}  // namespace varnoth::testing
