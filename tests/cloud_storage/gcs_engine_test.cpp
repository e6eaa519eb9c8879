// The cloud-storage engine over a Google Cloud Storage bucket: a fixture folder served by the
// loopback bucket, a service-account key granted by its loopback token endpoint.
#include "gcs_fixture.hpp"
#include "query_engine/cloud/cloud_storage_engine.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace varnoth {
namespace {

// Parent folders are made first, since an ofstream does not create them; ones that already exist
// are no error. Binary mode keeps the Parquet bytes as given.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using testing::error_of;

class GcsEngineTest : public testing::GcsLoopbackTest {
protected:
    // The base constructor has already set up the scratch folder, the bucket and the trusted key,
    // so the body can use `dir_` and `fake_` straight away.
    GcsEngineTest() : GcsLoopbackTest("b") {
        const auto folder = dir_ / "bucket";
        write(folder / "raw/a-b.csv", "id,name\n1,x\n2,y\n");
        // Shares the table name raw_a_b with a-b.csv once the hyphen becomes an underscore. '-'
        // sorts before '_', so a-b.csv is listed first and keeps the plain name, while this one
        // becomes raw_a_b_2.
        write(folder / "raw/a_b.csv", "id\n3\n");
        write(folder / "raw/x/b.parquet", testing::parquet_bytes("SELECT 7::UINTEGER AS u, 'q' AS s"));
        write(folder / "raw/events.jsonl", "{\"k\":1}\n{\"k\":2}\n");
        write(folder / "raw/notes.txt", "skip me");
        // The only object outside raw/, which lets a test tell a listing of the whole bucket from
        // one of the prefix.
        write(folder / "top.csv", "a\n1\n");
        fake_.put_folder(folder);
    }

    // Object requests and token grants go to separate addresses, so both are pointed at the
    // loopback bucket.
    CloudStorageOptions options() const {
        CloudStorageOptions options;
        options.gcs_endpoint = fake_.endpoint();
        options.gcs_auth.endpoints.token_uri = fake_.token_uri();
        return options;
    }

    std::unique_ptr<CloudStorageEngine> connected() const {
        auto engine = std::make_unique<CloudStorageEngine>(options());
        engine->connect_gcs("b", key_);
        return engine;
    }
};

TEST_F(GcsEngineTest, RegistersAScopeWithUniqueNamesAndQueriesIt) {
    // Five objects lie under raw/, so pages of two make the listing take three requests (2 + 2 +
    // 1).
    fake_.set_page_size(2);
    auto engine = connected();
    const ScopeTables tables = engine->register_scope_tables("gs://b/raw/");
    EXPECT_EQ(tables.names, (std::vector<std::string>{"raw_a_b", "raw_a_b_2", "raw_events", "raw_x_b"}));
    EXPECT_TRUE(tables.skipped.empty());
    EXPECT_EQ(engine->execute_query("SELECT name FROM raw_a_b ORDER BY id").to_json().dump(),
              R"({"columns":["name"],"rows":[["x"],["y"]],"row_count":2})");
    EXPECT_EQ(engine->execute_query("SELECT id FROM raw_a_b_2").to_json()["rows"][0][0], 3);
    EXPECT_EQ(engine->execute_query("SELECT max(k) AS n FROM raw_events").to_json()["rows"][0][0], 2);
    EXPECT_EQ(engine->execute_query("SELECT s FROM raw_x_b").to_json()["rows"][0][0], "q");
    EXPECT_EQ(engine->get_schema_info("", "").tables.size(), 4u);
    // One grant covers the listing's pages and the reads behind the queries. This is counted
    // before a second engine connects with a token state of its own.
    EXPECT_EQ(fake_.token_grants(), 1);
    EXPECT_TRUE(fake_.refusals().empty());

    // The bucket in the scope text is not looked at: the connected bucket is listed.
    auto other = connected();
    // The four tables under raw/ plus top.csv; notes.txt makes none.
    EXPECT_EQ(other->register_scope_tables("gcs://elsewhere").names.size(), 5u);
}

TEST_F(GcsEngineTest, SingleObjectsUnderEitherSchemeName) {
    auto engine = connected();
    engine->register_table("top", "gcs://b/top.csv", "csv");
    engine->register_table("events", "gs://b/raw/events.jsonl", "jsonl");
    EXPECT_EQ(engine->execute_query("SELECT a FROM top").to_json()["rows"][0][0], 1);
    EXPECT_EQ(engine->execute_query("SELECT count(*) FROM events").to_json()["rows"][0][0], 2);
    // Unlike a scope, a single object's bucket must match the connected one.
    EXPECT_THROW(engine->register_table("t", "gs://other/top.csv", "csv"), Error);
    EXPECT_THROW(engine->register_table("t", "s3://b/top.csv", "csv"), Error);
}

TEST_F(GcsEngineTest, ConnectAndListingFailures) {
    CloudStorageEngine engine(options());
    const std::string bad_key = error_of([&] { engine.connect_gcs("b", "{not json"); });
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // parser's own detail free.
    EXPECT_EQ(bad_key.rfind("Failed to build GCS object store: gcs build: Bad service account key", 0), 0u) << bad_key;
    EXPECT_EQ(error_of([&] { engine.register_scope_tables("gs://b"); }), "Cloud store is not connected yet");

    // A key the token endpoint refuses: the listing fails with the grant's reason.
    fakes::GcsFake other("b");
    // Connecting succeeds because the key is well formed; a token is first asked for when the
    // listing needs one. The options still name the token endpoint of `fake_`, which does not know
    // this key.
    engine.connect_gcs("b", other.make_trusted_key(dir_ / "other"));
    const std::string refused = error_of([&] { engine.register_scope_tables("gs://b/raw"); });
    EXPECT_EQ(refused.rfind("Failed to list scope: GCS credentials: ", 0), 0u) << refused;
    EXPECT_NE(refused.find("invalid_grant: Invalid JWT Signature."), std::string::npos) << refused;
}

}  // namespace
}  // namespace varnoth
