// The profile commands through the dispatcher on a temporary knowledge base: a local folder of
// CSV and Parquet files on the embedded engine, and a scripted engine for time-outs.
#include "fake_engine.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "session_runtime.hpp"

#include <duckdb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace varnoth {
namespace {

using testing::SessionRuntime;

// Runs the profile commands against real files and against a scripted engine, then tests the
// profile store directly for its size limit. The fixture writes one CSV and one Parquet file, and
// this schema lists both plus a table that has no file, so one run shows success and failure side
// by side. The schema text is also the key under which a stored profile is looked up. An engine
// has to be set on the runtime before profiling, either by configuring the local folder or by
// placing a FakeEngine in active_engine.
const char* kSchema =
    R"({"tables":[{"name":"people","columns":[{"name":"id","data_type":"VARCHAR","nullable":false},)"
    R"({"name":"email","data_type":"VARCHAR","nullable":true},{"name":"joined","data_type":"VARCHAR","nullable":true},)"
    R"({"name":"score","data_type":"VARCHAR","nullable":true}]},)"
    R"({"name":"sales","columns":[{"name":"order_id","data_type":"BIGINT","nullable":false},)"
    R"({"name":"amount","data_type":"DOUBLE","nullable":true}]},)"
    R"({"name":"missing","columns":[{"name":"x","data_type":"INTEGER","nullable":true}]}]})";

// GoogleTest builds a new fixture object for each test, so every test has its own folder and no
// file carries over.
class ProfileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary that closes at the end of the statement, so the rows are on
        // disk before any engine opens the file. The last row leaves email and score empty, and
        // the middle one has NaN as its score.
        std::ofstream(folder / "people.csv")
            << "id,email,joined,score\n"
               "0b7e9a4c-1f2d-4c6e-9a11-3c5d7e9f1a2b,ana@example.com,2024-01-05,1.5\n"
               "5c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f,bo@example.com,2024-02-10,NaN\n"
               "9f8e7d6c-5b4a-4c3d-9e2f-1a0b9c8d7e6f,,2023-12-31,\n";
        // The Parquet fixture is written by DuckDB itself.
        duckdb_database db = nullptr;
        duckdb_connection con = nullptr;
        // A null path opens an in-memory database, so writing the fixture leaves no database file
        // behind.
        ASSERT_EQ(duckdb_open(nullptr, &db), DuckDBSuccess);
        ASSERT_EQ(duckdb_connect(db, &con), DuckDBSuccess);
        // range(4) yields 0 to 3, which makes the amounts 0, 2.5, 5 and 7.5.
        std::string copy = "COPY (SELECT range AS order_id, range * 2.5 AS amount FROM range(4)) TO '" +
                           (folder / "sales.parquet").string() + "' (FORMAT parquet)";
        duckdb_result result;
        duckdb_state state = duckdb_query(con, copy.c_str(), &result);
        // DuckDB wants the result destroyed even when the query failed. The state is kept and
        // asserted only after the clean-up, because a failing ASSERT returns at once and would
        // leak the connection and the database.
        duckdb_destroy_result(&result);
        duckdb_disconnect(&con);
        duckdb_close(&db);
        ASSERT_EQ(state, DuckDBSuccess);
    }
    // The environment belongs to the whole process, so a limit left set would reach the tests that
    // run afterwards.
    void TearDown() override { unsetenv("VARNOTH_QUERY_TIMEOUT_MS"); }

    testing::TempDir folder;
};

TEST_F(ProfileCommands, ProfilesCsvAndParquetStoresTheBytesAndNotesAMissingTable) {
    SessionRuntime rt;
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    Json answer = rt.ok("profile_data_source", {{"schemaJson", kSchema}, {"options", {{"sample_rows", 50}}}});
    ASSERT_TRUE(answer.is_string());
    // The answer is a string holding JSON. The text is kept as it came, because the lookup further
    // down must return exactly the same text.
    const std::string payload = answer.get<std::string>();
    Json profile = Json::parse(payload);
    ASSERT_EQ(profile["tables"].size(), 3u);
    EXPECT_FALSE(profile.contains("engine_kind"));
    EXPECT_TRUE(profile["generated_at_iso"].get<std::string>().ends_with("+00:00"));

    const Json& people = profile["tables"][0];
    EXPECT_EQ(people["columns"][1]["null_rate"], 1.0 / 3.0);  // the empty email
    EXPECT_EQ(people["columns"][2]["role_hints"], Json::parse(R"(["timestamp"])"));
    EXPECT_EQ(people["time_columns"][0]["column"], "id");  // UUID texts look like times
    // The earliest date stands in the last row of the file, so the minimum is taken over the
    // values and not from the first row.
    EXPECT_EQ(people["time_columns"][1]["min"], "2023-12-31");
    // DuckDB reads the column as DOUBLE and answers its NaN as null, so only 1.5 is numeric.
    EXPECT_EQ(people["columns"][3]["numeric_summary"], Json::parse(R"({"min":1.5,"max":1.5,"mean":1.5})"));

    const Json& sales = profile["tables"][1];
    // The four amounts sum to 15, and 15 / 4 gives the mean of 3.75.
    EXPECT_EQ(sales["columns"][1]["numeric_summary"], Json::parse(R"({"min":0.0,"max":7.5,"mean":3.75})"));
    EXPECT_EQ(sales["id_candidates"][0]["column"], "order_id");
    EXPECT_EQ(sales["id_candidates"][0]["confidence"], 0.85);

    ASSERT_EQ(profile["notes"].size(), 1u);
    // The middle of the note is the engine's own error text, so only the fixed words around it are
    // compared. The failed table still has its entry among the three tables.
    EXPECT_TRUE(profile["notes"][0].get<std::string>().starts_with("Profiling failed for table 'missing': "));
    EXPECT_TRUE(profile["notes"][0].get<std::string>().ends_with(" (continuing with partial context)"));

    // Keyed by the exact bytes of the schema text.
    EXPECT_EQ(rt.ok("get_data_profile", {{"schemaJson", kSchema}}), payload);
    // Parsing and dumping with an indent of 1 gives the same JSON in different bytes, which is
    // enough to miss the stored profile.
    std::string respaced = Json::parse(kSchema).dump(1);
    EXPECT_TRUE(rt.ok("get_data_profile", {{"schemaJson", respaced}}).is_null());

    // A second schema replaces the stored profile.
    rt.ok("profile_data_source", {{"schemaJson", R"({"tables":[]})"}});
    EXPECT_TRUE(rt.ok("get_data_profile", {{"schemaJson", kSchema}}).is_null());
}

TEST_F(ProfileCommands, RefusalsComeBeforeAnyQuery) {
    // This runtime lacks both an engine and a knowledge base, and the error names the engine, so
    // that check comes first. With an engine set, the same call reports the knowledge base.
    SessionRuntime no_kb(false);
    EXPECT_EQ(no_kb.error("profile_data_source", {{"schemaJson", kSchema}}),
              "No engine configured. Please configure a data source first.");
    // One engine serves both runtimes, so the count of 0 at the end covers every refused call in
    // the test.
    auto engine = std::make_shared<testing::FakeEngine>();
    no_kb.app().active_engine->set(engine);
    EXPECT_EQ(no_kb.error("profile_data_source", {{"schemaJson", kSchema}}), "Knowledge base not initialized");
    EXPECT_EQ(engine->queries.load(), 0);

    SessionRuntime rt;
    rt.app().active_engine->set(engine);
    // A profile that was never stored is answered with null and not with an error.
    EXPECT_TRUE(rt.ok("get_data_profile", {{"schemaJson", kSchema}}).is_null());
    EXPECT_FALSE(rt.error("profile_data_source", {{"schemaJson", "{\"engine_kind\":\"x\"}"}}).empty());
    EXPECT_NE(rt.error("profile_data_source", {{"schemaJson", kSchema}, {"options", {{"sample_rows", -1}}}})
                  .find("sample_rows"),
              std::string::npos);
    EXPECT_FALSE(rt.error("profile_data_source", {{"schemaJson", kSchema}, {"options", "big"}}).empty());
    // A bound given twice: the parsed object would keep only the last, so the text is read.
    const std::string twice = R"({"schemaJson":)" + Json(kSchema).dump() + R"(,"options":{"sample_rows":5,"sample_rows":6}})";
    EXPECT_EQ(rt.raw_error("profile_data_source", twice),
              "invalid args `options` for command `profile_data_source`: duplicate field `sample_rows`");
    EXPECT_EQ(engine->queries.load(), 0);
}

TEST_F(ProfileCommands, ATimedOutTableIsNotedWhileOtherCommandsAnswer) {
    SessionRuntime rt;
    // The limit has to leave time for the lookup and the check that the run is still going, both
    // of which happen while the slow query is open.
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "1500", 1);
    std::promise<void> slow_started;
    auto engine = std::make_shared<testing::FakeEngine>(
        "fake", [&](std::string_view sql, const CancelToken& cancel) -> QueryResult {
            if (sql.find("slow") != std::string_view::npos) {
                // A promise can be set only once and throws on a second call, so this relies on
                // the slow table being queried a single time.
                slow_started.set_value();
                return testing::wait_until_cancelled(cancel);
            }
            return QueryResult::make({"a"}, {{Json(1)}});
        });
    rt.app().active_engine->set(engine);
    const std::string schema = R"({"tables":[{"name":"slow","columns":[]},{"name":"fine","columns":[{"name":"a","data_type":"int","nullable":true}]}]})";
    // The async policy forces a separate thread. A deferred run would start only at get(), and the
    // wait on the next line would never end.
    auto run = std::async(std::launch::async, [&] { return rt.ok("profile_data_source", {{"schemaJson", schema}}); });
    slow_started.get_future().wait();
    // The profile holds no lock across its queries.
    EXPECT_TRUE(rt.ok("get_data_profile", {{"schemaJson", schema}}).is_null());
    // A wait of zero only polls. A timeout status means the profile was still running when the
    // lookup had already answered.
    EXPECT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    Json profile = Json::parse(run.get().get<std::string>());
    EXPECT_EQ(profile["notes"][0],
              "Profiling failed for table 'slow': Query timed out after 1500ms. Refine the query or increase "
              "timeout. (continuing with partial context)");
    // The time-out ended one table and not the run: the table after it was queried and its single
    // row counted.
    EXPECT_EQ(profile["tables"][1]["columns"][0]["distinct_estimate"], 1);
}

TEST(DataProfileStore, PayloadLimitIsInclusive) {
    testing::TempDir dir;
    KnowledgeBase kb = KnowledgeBase::init(dir / "kb.db");
    // 262144 bytes is 256 * 1024 and still fits; one byte more is refused below.
    memory::store_data_profile(kb, std::string(262144, 'x'), "sig");
    EXPECT_EQ(memory::get_data_profile_for_signature(kb, "sig")->size(), 262144u);
    try {
        memory::store_data_profile(kb, std::string(262145, 'y'), "other");
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below does not catch it.
        FAIL() << "accepted an oversized payload";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "KB metadata contract violation: 'data_profile.payload' payload is 262145 bytes (limit 262144 bytes)");
    }
    EXPECT_TRUE(memory::get_data_profile_for_signature(kb, "sig"));  // untouched
}

}  // namespace
}  // namespace varnoth
