/*
 * Checks how objects in a bucket become queryable tables, from the helpers that derive prefixes,
 * formats and table names up to whole scopes registered against a fake S3 endpoint. The engine
 * tests put objects in the fake, build an engine connected to it, register a scope or a single
 * object, and then compare table names, skipped entries, query answers or error texts. Options
 * have to be complete before the engine is built, because the fixture hands them to its
 * constructor.
 */
#include "cloud_fixtures.hpp"
#include "fakes/s3_fake.hpp"
#include "query_engine/cloud/cloud_scope.hpp"
#include "query_engine/cloud/cloud_storage_engine.hpp"
#include "query_engine/storage/object_format.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

TEST(CloudScope, PrefixFormatAndNames) {
    // Surrounding spaces and the trailing slash are dropped. Without a scheme, as in the third
    // case, the text yields no prefix at all.
    EXPECT_EQ(cloud::extract_scope_prefix(" s3://bucket/raw/sales/ "), "raw/sales");
    EXPECT_EQ(cloud::extract_scope_prefix("gs://bucket"), "");
    EXPECT_EQ(cloud::extract_scope_prefix("bucket/raw"), "");

    // Detection ignores the case of the extension, while registering a single object does not:
    // SingleObjectsAndRefusals has UP.CSV refused as csv.
    EXPECT_EQ(storage::detect_format("a/DATA.CSV"), "csv");
    EXPECT_EQ(storage::detect_format("e.jsonl"), "jsonl");
    EXPECT_EQ(storage::detect_format("x.json"), "json");
    EXPECT_EQ(storage::detect_format("x.tsv"), std::nullopt);

    // One set serves all the cases, so their order matters: a-b.csv takes raw_a_b first, and
    // a_b.csv, which cleans up to the same name, becomes raw_a_b_2.
    std::set<std::string> used;
    struct Case {
        const char* key;
        const char* format;
        const char* name;
    };
    // The extension is stripped repeatedly but only in lower case: data.csv.csv becomes data,
    // while DATA.CSV keeps its ending and becomes data_csv. A key with nothing left falls back to
    // cloud_scope. Runs of other characters, non-ASCII letters included, shrink to one underscore
    // and are trimmed at the ends, which gives n_code_x.
    for (const Case& c : std::initializer_list<Case>{
             {"raw/a-b.csv", "csv", "raw_a_b"},
             {"raw/a_b.csv", "csv", "raw_a_b_2"},
             {"data.csv.csv", "csv", "data"},
             {"DATA.CSV", "csv", "data_csv"},
             {".csv", "csv", "cloud_scope"},
             {"/__Ünï code__/x.parquet", "parquet", "n_code_x"},
         }) {
        EXPECT_EQ(cloud::table_name_for_object(c.key, c.format, used), c.name) << c.key;
    }
}

class CloudStorageEngineTest : public ::testing::Test {
protected:
    // Bucket and credentials must match the ones engine() passes to connect_s3.
    CloudStorageEngineTest() : fake_("b", "AKID", "SECRET") {}

    // Takes the options by value and overwrites their endpoint, so a test can reuse its own copy.
    // The engine is held by the test body and is therefore destroyed before fake_, which it talks
    // to.
    std::unique_ptr<CloudStorageEngine> engine(CloudStorageOptions options = {}) {
        options.s3_endpoint = fake_.endpoint();
        auto e = std::make_unique<CloudStorageEngine>(options);
        e->connect_s3("b", "AKID", "SECRET", "us-east-1");
        return e;
    }

    fakes::S3Fake fake_;
};

TEST_F(CloudStorageEngineTest, RegistersAScopeAndQueriesIt) {
    fake_.put("raw/a.csv", "id,name\n1,x\n2,y\n");
    fake_.put("raw/x/b.parquet", testing::parquet_bytes("SELECT 7::UINTEGER AS u, 1.5::DECIMAL(10,2) AS d"));
    fake_.put("raw/events.jsonl", "{\"k\":1}\n{\"k\":2}\n");
    // An unsupported extension inside the scope is passed by without an entry in skipped, and
    // top.csv lies outside the prefix.
    fake_.put("raw/notes.txt", "skip me");
    fake_.put("top.csv", "a\n1\n");
    auto e = engine();
    const ScopeTables tables = e->register_scope_tables("s3://b/raw/");
    // Names come back sorted, not in the order of the puts, and the subdirectory x becomes part of
    // the name.
    EXPECT_EQ(tables.names, (std::vector<std::string>{"raw_a", "raw_events", "raw_x_b"}));
    EXPECT_TRUE(tables.skipped.empty());

    EXPECT_EQ(e->execute_query("SELECT name FROM raw_a ORDER BY id").to_json().dump(),
              R"({"columns":["name"],"rows":[["x"],["y"]],"row_count":2})");
    EXPECT_EQ(e->execute_query("SELECT count(*) AS n FROM raw_events").rows.size(), 1u);
    EXPECT_EQ(e->execute_query("SELECT u FROM raw_x_b").to_json()["rows"][0][0], 7);
    // A cap keeps the first rows of the same answer, as records and as text.
    EXPECT_EQ(e->execute_query_limited("SELECT name FROM raw_a ORDER BY id DESC", 1).to_json().dump(),
              R"({"columns":["name"],"rows":[["y"]],"row_count":1})");
    EXPECT_EQ(e->execute_query_text("SELECT k FROM raw_events", 1).rows, "[1]");
    const SchemaInfo schema = e->get_schema_info("", "");
    EXPECT_EQ(schema.tables.size(), 3u);
    EXPECT_EQ(e->engine_kind(), "cloud_storage_engine");
}

// One bad object must not fail the scope: it is reported with its key and a reason, and the good
// ones are still registered.
TEST_F(CloudStorageEngineTest, SkipsAndReportsBadObjects) {
    fake_.put("d/good.csv", "a\n1\n");
    fake_.put("d/broken.parquet", "this is not parquet");
    fake_.put("d/DATA.CSV", "a\n1\n");
    fake_.put("d/deep.parquet", testing::parquet_by_hand::nested_parquet(10000));  // overflowed DuckDB's stack
    auto e = engine();
    const ScopeTables tables = e->register_scope_tables("s3://b/d");
    EXPECT_EQ(tables.names, (std::vector<std::string>{"d_good"}));
    ASSERT_EQ(tables.skipped.size(), 3u);
    // Skipped entries follow the byte order of the keys, in which upper-case D sorts before
    // lower-case b.
    EXPECT_EQ(tables.skipped[0].key, "d/DATA.CSV");
    EXPECT_EQ(tables.skipped[1].key, "d/broken.parquet");
    EXPECT_NE(tables.skipped[1].reason.find("magic"), std::string::npos) << tables.skipped[1].reason;
    EXPECT_EQ(tables.skipped[2].key, "d/deep.parquet");
    EXPECT_NE(tables.skipped[2].reason.find("nests 10001 levels deep"), std::string::npos) << tables.skipped[2].reason;
}

TEST_F(CloudStorageEngineTest, StopsAtTheObjectLimit) {
    // Counting from 100 keeps the numbers at three digits, so key order equals numeric order and
    // the first five are f100 to f104.
    for (int i = 0; i < 12; ++i) fake_.put("t/f" + std::to_string(100 + i) + ".csv", "a\n" + std::to_string(i) + "\n");
    // Unsupported objects count neither against the scope's limit nor the listing's bound.
    for (int i = 0; i < 8; ++i) fake_.put("t/a_note" + std::to_string(i) + ".txt", "passed by");
    fake_.set_page_size(4);
    CloudStorageOptions options;
    options.max_scope_objects = 5;
    // Five is less than the eight notes that sort first, so the listing would end before any CSV
    // if the notes counted.
    options.transport.listing.max_items = 5;
    auto e = engine(options);
    const ScopeTables tables = e->register_scope_tables("s3://b/t");
    EXPECT_EQ(tables.names, (std::vector<std::string>{"t_f100", "t_f101", "t_f102", "t_f103", "t_f104"}));
    // With four keys a page, the notes fill pages one and two, f100 to f103 page three, and f104
    // is on page four. All 20 keys would take five pages.
    EXPECT_EQ(fake_.list_requests(), 4);  // the listing is abandoned once the limit is reached
}

TEST_F(CloudStorageEngineTest, LimitsTheBytesOfEachObjectAndInTotal) {
    fake_.put("c/exact.csv", "a\n12345\n");  // 8 bytes
    fake_.put("c/over.csv", "a\n123456\n");  // 9 bytes
    fake_.put("c/liar.csv", "a\n654321\n");  // 9 bytes, reported as 4
    // The understated size passes a check of the listing, so the limit must also hold for the
    // bytes that really arrive.
    fake_.report_size("c/liar.csv", 4);
    CloudStorageOptions options;
    options.max_object_bytes = 8;
    auto e = engine(options);
    const ScopeTables tables = e->register_scope_tables("s3://b/c");
    EXPECT_EQ(tables.names, (std::vector<std::string>{"c_exact"}));
    ASSERT_EQ(tables.skipped.size(), 2u);
    EXPECT_NE(tables.skipped[0].reason.find("over the limit of 8"), std::string::npos) << tables.skipped[0].reason;

    options.max_object_bytes = 100;
    options.max_total_bytes = 17;
    // A new engine starts with its own tables and byte count, so the first registration does not
    // use up the 17 bytes.
    auto limited = engine(options);
    const ScopeTables total = limited->register_scope_tables("s3://b/c");
    EXPECT_EQ(total.names, (std::vector<std::string>{"c_exact", "c_liar"}));  // 8 + 9 of 17: over.csv no longer fits
    // The real 9 bytes of liar.csv are counted, not the reported 4, which would have given 12.
    EXPECT_EQ(limited->downloaded_bytes(), 17u);
}

TEST_F(CloudStorageEngineTest, SingleObjectsAndRefusals) {
    fake_.put("exports/Sales-2024.final.csv", "a\n1\n");
    fake_.put("exports/UP.CSV", "a\n1\n");
    auto e = engine();
    e->register_table("Sales_2024", "s3://b/exports/Sales-2024.final.csv", "CSV");
    // DuckDB matches identifiers without regard to case, so the table registered as Sales_2024 is
    // found in lower case.
    EXPECT_EQ(e->execute_query("SELECT a FROM sales_2024").rows.size(), 1u);

    struct Case {
        const char* name;
        const char* url;
        const char* format;
        const char* message_part;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"t", "s3://b/exports/Sales-2024.final.csv", "txt", "Unsupported file format for cloud: txt"},
             {"t", "s3://b/exports/UP.CSV", "csv", "does not end with .csv"},
             {"", "s3://b/.csv", "csv", "empty table name"},
             {"t", "gs://b/exports/Sales-2024.final.csv", "csv", "No object store is registered for gs://b"},
             {"t", "s3://other/exports/Sales-2024.final.csv", "csv", "No object store is registered for s3://other"},
             {"Sales_2024", "s3://b/exports/Sales-2024.final.csv", "csv", "already exists"},
             {"t", "s3://b/missing.csv", "csv", "not found"},
         }) {
        try {
            e->register_table(c.name, c.url, c.format);
            ADD_FAILURE() << c.url;
        } catch (const Error& err) {
            EXPECT_NE(std::string(err.what()).find(c.message_part), std::string::npos) << err.what();
        }
    }
}

TEST_F(CloudStorageEngineTest, ScopeFailures) {
    CloudStorageEngine unbound;
    // EXPECT_THROW looks only at the type, so the inner handler checks the text and rethrows.
    EXPECT_THROW(
        {
            try {
                unbound.register_scope_tables("s3://b/x");
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Cloud store is not connected yet");
                throw;
            }
        },
        Error);
    fake_.put("only/notes.txt", "x");
    auto e = engine();
    try {
        // A scope that yields no supported file is an error that quotes the scope as given, not an
        // empty table list.
        e->register_scope_tables("gs://other/only/");
        ADD_FAILURE();
    } catch (const Error& err) {
        EXPECT_STREQ(err.what(), "No supported files found under scope `gs://other/only/`. Supported extensions: "
                                 ".csv, .json, .jsonl, .parquet.");
    }
    try {
        e->register_scope_tables("s3://b/a/../b");
        ADD_FAILURE();
    } catch (const Error& err) {
        EXPECT_EQ(std::string(err.what()).rfind("Invalid bucket prefix: ", 0), 0u) << err.what();
    }
    CloudStorageOptions bad;
    bad.s3_endpoint = "http://example.com";
    // Construction stands outside the try block: the endpoint is refused when connecting, not when
    // the options are taken.
    CloudStorageEngine refused(bad);
    try {
        refused.connect_s3("b", "k", "s", "r");
        ADD_FAILURE();
    } catch (const Error& err) {
        EXPECT_EQ(std::string(err.what()).rfind("Failed to build S3 object store: s3 build: ", 0), 0u) << err.what();
    }
}

}  // namespace
}  // namespace varnoth
