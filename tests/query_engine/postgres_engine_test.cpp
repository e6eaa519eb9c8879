#include "query_engine/postgres_engine.hpp"

#include "common/redact.hpp"
#include "query_engine/pg_test_server.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace varnoth {
namespace {

using namespace std::chrono_literals;

std::string text_json(const ResultText& text) {
    std::string out;
    text.write_json(out);
    return out;
}

// Checks that need no server.
TEST(PgSslMode, KnownModesMapAndUnknownOnesAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"disable", "disable"},     {"allow", "allow"},           {"prefer", "prefer"},
        {"", "prefer"},             {"require", "require"},       {"REQUIRE", "require"},
        {"verify-ca", "verify-ca"}, {"verify_ca", "verify-ca"},   {"verify-full", "verify-full"},
        {"VERIFY_FULL", "verify-full"},
    };
    for (const auto& [text, mode] : cases) EXPECT_EQ(parse_ssl_mode(text), mode) << text;
    for (const char* bad : {"bogus", "verify full", " require", "ssl"}) {
        try {
            parse_ssl_mode(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const InvalidInput& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos) << e.what();
        }
    }
}

TEST(Redact, EveryOccurrenceOfTheSecretIsReplaced) {
    EXPECT_EQ(redact_secret("pw=s3cret; again s3cret", "s3cret"), "pw=********; again ********");
    EXPECT_EQ(redact_secret("nothing here", ""), "nothing here");
    EXPECT_EQ(redact_secret("aaa", "a"), "************************");
}

class PgEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = testing::pg_test_settings();
        if (!s) {
            if (testing::services_required()) FAIL() << "VARNOTH_TEST_PG_* is not set";
            GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";
        }
        settings_ = *s;
        engine_ = std::make_shared<PostgreSQLEngine>(settings_);
    }

    Json scalar(const std::string& sql) { return engine_->execute_query(sql).rows.at(0).at(0); }

    // Waits until `n` statements containing `marker` are running on the server.
    void wait_for_running(const std::string& marker, int n) {
        // The marker is split in the pattern so this query never counts itself.
        const std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%" +
                                marker.substr(0, 3) + "' || '" + marker.substr(3) + "%'";
        for (int i = 0; i < 500; ++i) {
            if (scalar(sql).get<int64_t>() >= n) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "statements with " << marker << " never started";
    }

    PgConnectSettings settings_;
    std::shared_ptr<PostgreSQLEngine> engine_;
};

TEST_F(PgEngineTest, ValuesMapToJsonByType) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"32767::int2", "32767"},
        {"(-2147483648)::int4", "-2147483648"},
        {"9223372036854775807::int8", "9223372036854775807"},
        {"1.5::float4", "1.5"},
        {"0.1::float8", "0.1"},
        {"'-0'::float8", "-0.0"},
        {"'NaN'::float4", "null"},
        {"'Infinity'::float8", "null"},
        {"'-Infinity'::float4", "null"},
        {"12.50::numeric(10,2)", "12.5"},
        {"'NaN'::numeric", "null"},
        {"true", "true"},
        {"false", "false"},
        {"'héllo, ''world'''::text", R"("héllo, 'world'")"},
        {"''::text", R"("")"},
        {"'ab'::char(4)", R"("ab  ")"},
        {"'abc'::varchar(5)", R"("abc")"},
        {"'x'::name", R"("x")"},
        {"'unknown literal'", R"("unknown literal")"},
        {"DATE '2024-02-29'", R"("2024-02-29")"},
        {"DATE '0001-01-01' - 1", R"("0001-12-31 BC")"},
        {"'infinity'::date", R"("infinity")"},
        {"TIME '12:34:56'", R"("12:34:56")"},
        {"TIMESTAMP '2024-02-29 13:45:56.123456'", R"("2024-02-29 13:45:56.123456")"},
        {"TIMESTAMPTZ '2024-02-29 13:45:56+02'", R"("2024-02-29 11:45:56+00")"},  // server time zone UTC
        {"'1 day 02:03:04'::interval", R"("1 day 02:03:04")"},
        {"'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid", R"("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")"},
        {R"('{"b":[1,2.5,null],"a":"x"}'::jsonb)", R"({"a":"x","b":[1,2.5,null]})"},
        {R"('[1,"two"]'::json)", R"([1,"two"])"},
        {"'\"just text\"'::jsonb", R"("just text")"},
        // Nested deeper than the JSON reader takes: its text.
        {"(repeat('[', 200) || repeat(']', 200))::json", '"' + std::string(200, '[') + std::string(200, ']') + '"'},
        {"'\\xDEADBEEF'::bytea", R"("\\xdeadbeef")"},
        {"ARRAY[1,2,NULL]::int4[]", "[1,2,null]"},
        {"'{}'::int4[]", "[]"},
        {"ARRAY[[1,2],[3,4]]::int8[]", "[[1,2],[3,4]]"},
        {"'[0:1]={7,8}'::int4[]", "[7,8]"},
        {"ARRAY[1.5,'NaN']::float8[]", "[1.5,null]"},
        {"ARRAY[true,false]", "[true,false]"},
        {R"(ARRAY['a b','c,d',NULL,'"q"','','NULL','back\slash']::text[])",
         R"(["a b","c,d",null,"\"q\"","","NULL","back\\slash"])"},
        {"ARRAY[DATE '2024-01-01']", R"(["2024-01-01"])"},
        {R"(ARRAY['{"k":1}'::jsonb])", R"([{"k":1}])"},
        {"ARRAY['a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid]", R"(["a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"])"},
        {"'(1,2)'::point", "\"(1,2)\""},  // no JSON form: its text
    };
    const std::vector<std::string> null_types = {"int2", "int4",  "int8",      "float4",      "float8",
                                                 "numeric", "bool", "text", "varchar", "date",  "timestamp",
                                                 "timestamptz", "uuid", "jsonb", "int4[]", "text[]"};
    // One wide statement: every case is a column.
    std::string sql = "SELECT ";
    for (size_t i = 0; i < cases.size(); ++i) sql += cases[i].first + " AS c" + std::to_string(i) + ", ";
    for (const auto& t : null_types) sql += "NULL::" + t + ", ";
    sql.resize(sql.size() - 2);

    QueryResult r = engine_->execute_query(sql);
    ASSERT_EQ(r.row_count, 1u);
    ASSERT_EQ(r.rows[0].size(), cases.size() + null_types.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(compact_json(r.rows[0][i]), cases[i].second) << cases[i].first;
        EXPECT_EQ(r.columns[i], "c" + std::to_string(i));
    }
    for (size_t i = 0; i < null_types.size(); ++i)
        EXPECT_TRUE(r.rows[0][cases.size() + i].is_null()) << "NULL::" << null_types[i];
    EXPECT_TRUE(r.rows[0][0].is_number_integer());
    EXPECT_TRUE(r.rows[0][9].is_number_float());  // NUMERIC reads as a double
    // The text road writes exactly what the values write.
    EXPECT_EQ(text_json(engine_->execute_query_text_capped(sql, {10, 1 << 20}).result), compact_json(r));
}

TEST_F(PgEngineTest, EmptyResultKeepsItsColumnNames) {
    QueryResult r = engine_->execute_query("SELECT 1 AS a, 'x' AS b WHERE false");
    EXPECT_EQ(compact_json(r), R"({"columns":["a","b"],"rows":[],"row_count":0})");
    QueryResult many = engine_->execute_query("SELECT g AS n FROM generate_series(1, 1000) g");
    EXPECT_EQ(many.row_count, 1000u);
    EXPECT_EQ(many.rows.back().at(0), 1000);
}

TEST_F(PgEngineTest, ServerErrorsPassThroughAndLeaveThePoolUsable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT 1; SELECT 2", "cannot insert multiple commands into a prepared statement"},
        {"SELEC 1", "syntax error at or near \"SELEC\""},
        {"SELECT 1/0", "division by zero"},
        {"SELECT * FROM no_such_table_qe", "relation \"no_such_table_qe\" does not exist"},
    };
    for (const auto& [sql, message] : cases) {
        try {
            engine_->execute_query(sql);
            ADD_FAILURE() << sql << " succeeded";
        } catch (const QueryCancelled&) {
            ADD_FAILURE() << sql << " reported as cancelled";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // Every pooled connection is still good, and a lone BEGIN does not leak into the next call.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(scalar("SELECT 1"), 1);
    engine_->execute_query("BEGIN");
    const std::string xact = "SELECT pg_current_xact_id()::text";
    EXPECT_NE(scalar(xact), scalar(xact));  // each call in its own transaction
}

// Rows are converted as they arrive: a failure or a cancel after some rows still gives no rows,
// and a cap or a failure leaves nothing unread on the only connection for the next call.
TEST_F(PgEngineTest, RowsReadAsTheyArriveEndCleanly) {
    PgPoolLimits one;
    one.max_connections = 1;
    PostgreSQLEngine engine(settings_, one);
    const std::string after_rows = "SELECT 10 / (3000 - g) FROM generate_series(1, 5000) g";
    for (bool as_text : {false, true}) {
        try {
            if (as_text) engine.execute_query_text_capped(after_rows, {100000, 1 << 20});
            else engine.execute_query(after_rows);
            ADD_FAILURE() << "succeeded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("division by zero"), std::string::npos) << e.what();
        }
        EXPECT_EQ(compact_json(engine.execute_query("SELECT 1 AS a")), R"({"columns":["a"],"rows":[[1]],"row_count":1})");
    }
    const std::vector<std::pair<uint64_t, std::string>> caps = {
        {0, R"({"columns":["n","s"],"rows":[],"row_count":0})"},
        {2, R"({"columns":["n","s"],"rows":[[1,"1"],[2,null]],"row_count":2})"},
        {5, R"({"columns":["n","s"],"rows":[[1,"1"],[2,null],[3,"3"]],"row_count":3})"},
    };
    for (const auto& [cap, expected] : caps) {
        const std::string sql =
            "SELECT g AS n, CASE WHEN g % 2 = 1 THEN g::text END AS s FROM generate_series(1, 3) g";
        EXPECT_EQ(compact_json(engine.execute_query_limited(sql, cap)), expected) << cap;
        EXPECT_EQ(text_json(engine.execute_query_text_capped(sql, {cap, 1 << 20}).result), expected) << cap;
        EXPECT_EQ(engine.execute_query_limited("SELECT g FROM generate_series(1, 100000) g", 1).rows.at(0).at(0), 1);
    }
    EXPECT_EQ(compact_json(engine.execute_query("SELECT FROM generate_series(1, 2)")),
              R"({"columns":[],"rows":[[],[]],"row_count":2})");
    EXPECT_EQ(text_json(engine.execute_query_text_capped("SELECT FROM generate_series(1, 2)", {5, 1 << 20}).result),
              R"({"columns":[],"rows":[[],[]],"row_count":2})");

    CancelToken token;
    auto doomed = std::async(std::launch::async, [&] {
        return engine.execute_query(
            "SELECT g, CASE WHEN g = 20000 THEN pg_sleep(30) END AS qe_mid_rows FROM generate_series(1, 40000) g", token);
    });
    wait_for_running("qe_mid_rows", 1);
    token.cancel();
    EXPECT_THROW(doomed.get(), QueryCancelled);
    EXPECT_EQ(engine.execute_query("SELECT 2").rows.at(0).at(0), 2);
}

// The capped reads keep exactly the rows, with exactly the reason, that the caps give the whole
// answer, on both kinds, as values and as text; each cut leaves the only connection ready.
TEST_F(PgEngineTest, CappedReadsCutWhereTheCapsCutTheWholeAnswer) {
    PgPoolLimits one;
    one.max_connections = 1;
    const std::string sql = "SELECT g AS n, repeat('x', g * 10) AS pad FROM generate_series(1, 40) g";
    const QueryResult whole = engine_->execute_query(sql);
    uint64_t first_five = 0;
    for (size_t i = 0; i < 5; ++i) {
        std::string text;
        write_row_json(text, whole.rows[i]);
        first_five += text.size();
    }
    struct Case {
        const char* label;
        std::string sql;
        ResultCaps caps;
    };
    const std::vector<Case> cases = {
        {"under both caps", sql, {100, 1 << 20}},
        {"exactly the row cap", sql, {40, 1 << 20}},
        {"row cap", sql, {7, 1 << 20}},
        {"byte cap", sql, {100, 2000}},
        {"both at one row: the row cap's reason", sql, {5, first_five}},
        {"a first row past the byte cap", sql, {100, 5}},
        {"no rows", "SELECT 1 AS a, 'x' AS b WHERE false", {1, 1}},
    };
    for (bool redshift : {false, true}) {
        std::unique_ptr<PgWireEngine> engine;
        if (redshift) engine = std::make_unique<RedshiftEngine>(settings_, one);
        else engine = std::make_unique<PostgreSQLEngine>(settings_, one);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (redshift ? ", redshift" : ""));
            const auto expected = apply_result_caps(engine->execute_query(c.sql), c.caps);
            const auto values = engine->execute_query_capped(c.sql, c.caps);
            EXPECT_EQ(compact_json(values.result), compact_json(expected.result));
            EXPECT_EQ(values.truncated, expected.truncated);
            EXPECT_EQ(values.truncation_reason, expected.truncation_reason);
            const auto text = engine->execute_query_text_capped(c.sql, c.caps);
            EXPECT_EQ(text_json(text.result), compact_json(expected.result));
            EXPECT_EQ(text.truncation_reason, expected.truncation_reason);
        }
        EXPECT_EQ(engine->execute_query("SELECT 3").rows.at(0).at(0), 3);
    }
}

// At the cut, a query that only reads is cancelled on the server: without the cancel, the sleep
// well after the cut would hold each call for 30 s. Each row is wide enough to be sent on its own.
TEST_F(PgEngineTest, AReadIsCancelledOnTheServerAtTheCut) {
    PgPoolLimits one;
    one.max_connections = 1;
    PostgreSQLEngine engine(settings_, one);
    const std::string sql =
        "SELECT g, repeat('x', 20000) AS pad, CASE WHEN g = 30 THEN pg_sleep(30) END AS qe_cut_here "
        "FROM generate_series(1, 40) g";
    struct Case {
        const char* label;
        std::function<uint64_t()> read;  // the rows kept
        uint64_t rows;
    };
    const std::vector<Case> cases = {
        {"row cap", [&] { return engine.execute_query_capped(sql, {5, 50 << 20}).result.row_count; }, 5},
        {"byte cap, as text",
         [&] { return static_cast<uint64_t>(engine.execute_query_text_capped(sql, {1000, 100000}).result.row_count()); },
         4},
        {"first rows", [&] { return engine.execute_query_limited(sql, 3).row_count; }, 3},
    };
    for (const Case& c : cases) {
        auto read = std::async(std::launch::async, c.read);
        ASSERT_EQ(read.wait_for(15s), std::future_status::ready) << c.label;
        EXPECT_EQ(read.get(), c.rows) << c.label;
        // Nothing of it still runs: the call waited for the cancelled statement to end.
        EXPECT_EQ(scalar("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%qe_cut' || "
                         "'_here%'"),
                  0)
            << c.label;
        EXPECT_EQ(engine.execute_query("SELECT 4").rows.at(0).at(0), 4) << c.label;
    }
}

// A statement that may write is never cancelled at the cut, as a cancel would undo it: a write
// whose RETURNING rows pass the caps is done whole, and a query cut inside a transaction block
// leaves the block going.
TEST_F(PgEngineTest, AStatementThatMayWriteIsReadToItsEndAtTheCut) {
    engine_->execute_query("DROP TABLE IF EXISTS cut_written");
    engine_->execute_query("CREATE TABLE cut_written (g int)");
    const ResultCaps caps{10, 1 << 20};
    const auto inserted =
        engine_->execute_query_capped("INSERT INTO cut_written SELECT g FROM generate_series(1, 5000) g RETURNING g", caps);
    EXPECT_EQ(inserted.truncation_reason, "Result truncated to 10 rows (cap 10 rows).");
    EXPECT_EQ(scalar("SELECT count(*) FROM cut_written"), 5000);
    const auto deleted = engine_->execute_query_text_capped(
        "WITH gone AS (DELETE FROM cut_written WHERE g > 100 RETURNING g) SELECT g FROM gone", caps);
    EXPECT_TRUE(deleted.truncated);
    EXPECT_EQ(scalar("SELECT count(*) FROM cut_written"), 100);

    auto held = PgWireEngine::hold_connection(engine_);
    held->execute_query("BEGIN");
    held->execute_query("INSERT INTO cut_written VALUES (-1)");
    EXPECT_TRUE(held->execute_query_capped("SELECT g FROM cut_written", {5, 1 << 20}).truncated);
    held->execute_query("INSERT INTO cut_written VALUES (-2)");  // the block was not aborted
    held->execute_query("COMMIT");
    held.reset();
    EXPECT_EQ(scalar("SELECT count(*) FROM cut_written WHERE g < 0"), 2);
    engine_->execute_query("DROP TABLE cut_written");
}

// Reads that keep every row stop at the read limits, and so does the schema read; the statement
// is stopped, so the only connection serves the next call. A count holds no values and is not
// bounded by them.
TEST_F(PgEngineTest, UncappedReadsStopAtTheReadLimits) {
    engine_->execute_query("DROP TABLE IF EXISTS wide_schema_table");
    engine_->execute_query("DO $$ BEGIN EXECUTE 'CREATE TABLE wide_schema_table (' || "
                           "(SELECT string_agg('c' || g || ' int', ', ') FROM generate_series(1, 1300) g) || ')'; END $$");
    PgPoolLimits tight;
    tight.max_connections = 1;
    tight.reads.max_bytes = 100000;
    tight.reads.max_items = 5000;
    const std::string stopped = " was stopped at ";
    const std::string more = ": the peer still had more to hand out";
    for (bool redshift : {false, true}) {
        std::unique_ptr<PgWireEngine> engine;
        if (redshift) engine = std::make_unique<RedshiftEngine>(settings_, tight);
        else engine = std::make_unique<PostgreSQLEngine>(settings_, tight);
        struct Case {
            const char* label;
            std::function<void()> call;
            std::string error;
        };
        const std::vector<Case> cases = {
            {"bytes", [&] { engine->execute_query("SELECT repeat('x', 1000) FROM generate_series(1, 1000)"); },
             "PostgreSQL query" + stopped + "100000 bytes of answers" + more},
            {"values", [&] { engine->execute_query_limited("SELECT g FROM generate_series(1, 100000) g", 10000); },
             "PostgreSQL query" + stopped + "5000 values" + more},
            {"read-only", [&] { engine->execute_read_only_query("SELECT g, g FROM generate_series(1, 100000) g"); },
             "PostgreSQL query" + stopped + "5000 values" + more},
            {"schema", [&] { engine->get_schema_info("", ""); }, "PostgreSQL schema read" + stopped + "5000 values" + more},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(testing::error_of(c.call), c.error) << c.label;
            EXPECT_EQ(engine->execute_query("SELECT 5").rows.at(0).at(0), 5) << c.label;
        }
        const RowCount counted =
            engine->count_query_rows("SELECT g, repeat('x', 100) AS pad FROM generate_series(1, 20000) g");
        EXPECT_EQ(counted.rows, 20000u);
        EXPECT_EQ(counted.columns, (std::vector<std::string>{"g", "pad"}));
        EXPECT_EQ(Json(*counted.first_row), Json::array({1, std::string(100, 'x')}));
        const RowCount none = engine->count_query_rows("SELECT 1 AS a WHERE false");
        EXPECT_EQ(none.columns, std::vector<std::string>{"a"});
        EXPECT_FALSE(none.first_row);
        // Read only, and past the read limits of held rows too.
        const RowCount read_only = engine->count_read_only_query_rows("SELECT g, g FROM generate_series(1, 100000) g");
        EXPECT_EQ(read_only.rows, 100000u);
        EXPECT_EQ(Json(*read_only.first_row), Json::array({1, 1}));
        EXPECT_NE(testing::error_of([&] { engine->count_read_only_query_rows("CREATE TABLE never_made (v int)"); })
                      .find("read-only transaction"),
                  std::string::npos);
    }
    engine_->execute_query("DROP TABLE wide_schema_table");
}

// A cancel request the server drops (one that comes before it reads the statement) is sent again
// while the statement goes on, even when its rows keep arriving. The function below swallows the
// first cancel; each row is large enough to be flushed on its own, a little over 250 ms apart.
TEST_F(PgEngineTest, ACancelTheServerDroppedIsRepeatedWhileRowsArrive) {
    engine_->execute_query(R"(CREATE OR REPLACE FUNCTION qe_nap() RETURNS text AS $$
BEGIN
    IF current_setting('qe.swallowed', true) IS DISTINCT FROM 'yes' THEN
        BEGIN
            PERFORM pg_sleep(0.35);
        EXCEPTION WHEN query_canceled THEN
            PERFORM set_config('qe.swallowed', 'yes', false);
        END;
    ELSE
        PERFORM pg_sleep(0.35);
    END IF;
    RETURN repeat('x', 20000);
END $$ LANGUAGE plpgsql)");
    for (bool as_text : {false, true}) {
        CancelToken token;
        const std::string sql = "SELECT g, qe_nap() AS qe_dropped_cancel FROM generate_series(1, 60) g";
        auto doomed = std::async(std::launch::async, [&] {
            if (as_text) engine_->execute_query_text_capped(sql, {1000, 50 << 20}, token);
            else engine_->execute_query(sql, token);
        });
        wait_for_running("qe_dropped_cancel", 1);
        token.cancel();
        // Without the repeat the statement runs its whole 21 s.
        ASSERT_EQ(doomed.wait_for(15s), std::future_status::ready) << (as_text ? "text" : "values");
        EXPECT_THROW(doomed.get(), QueryCancelled);
    }
}

TEST_F(PgEngineTest, SchemaListsPublicTablesInOrder) {
    for (const char* ddl : {
             "DROP TABLE IF EXISTS public.\"qe_b\", public.\"qe_B\", public.qe_a",
             "DROP SCHEMA IF EXISTS qe_sales CASCADE",
             "CREATE TABLE public.\"qe_b\" (id int8 NOT NULL, label varchar(20))",
             "CREATE TABLE public.\"qe_B\" (z text, a int4 NOT NULL)",
             "CREATE TABLE public.qe_a (when_at timestamptz)",
             "CREATE SCHEMA qe_sales",
             "CREATE TABLE qe_sales.qe_hidden (x int)",
         })
        engine_->execute_query(ddl);

    SchemaInfo all = engine_->get_schema_info("", "");
    EXPECT_FALSE(all.engine_kind.has_value());
    SchemaInfo mine;
    for (const auto& t : all.tables)
        if (t.name.rfind("qe_", 0) == 0) mine.tables.push_back(t);
    EXPECT_EQ(compact_json(mine),
              R"({"tables":[)"
              R"({"name":"qe_B","columns":[{"name":"z","data_type":"text","nullable":true},)"
              R"({"name":"a","data_type":"integer","nullable":false}]},)"
              R"({"name":"qe_a","columns":[{"name":"when_at","data_type":"timestamp with time zone","nullable":true}]},)"
              R"({"name":"qe_b","columns":[{"name":"id","data_type":"bigint","nullable":false},)"
              R"({"name":"label","data_type":"character varying","nullable":true}]}]})");
    EXPECT_EQ(compact_json(engine_->get_schema_info("ignored", "ignored")), compact_json(all));
}

TEST_F(PgEngineTest, TlsModesAgainstASelfSignedServer) {
    const std::string ca = testing::pg_test_ca();
    if (ca.empty()) GTEST_SKIP() << "VARNOTH_TEST_PG_CA unset";
    const std::string in_use = "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
    struct Case {
        std::string mode, root_cert;
        std::string expect;  // "ssl", "plain", or a substring of the error
    };
    const std::vector<Case> cases = {
        {"disable", "", "plain"},
        {"prefer", "", "ssl"},
        {"require", "", "ssl"},
        {"verify-ca", ca, "ssl"},
        {"VERIFY_FULL", ca, "ssl"},
        {"verify-full", "/nonexistent/root.crt", "root certificate file \"/nonexistent/root.crt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PgConnectSettings s = settings_;
        s.ssl_mode = c.mode;
        s.ssl_root_cert = c.root_cert;
        try {
            PostgreSQLEngine engine(s);
            bool ssl = engine.execute_query(in_use).rows.at(0).at(0).get<bool>();
            EXPECT_EQ(ssl ? "ssl" : "plain", c.expect);
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
    PgConnectSettings unknown = settings_;
    unknown.ssl_mode = "bogus";
    EXPECT_THROW(PostgreSQLEngine{unknown}, InvalidInput);
}

TEST_F(PgEngineTest, WrongPasswordFailsWithoutShowingIt) {
    PgConnectSettings s = settings_;
    s.password = "Wr0ng-" + settings_.password;
    try {
        PostgreSQLEngine engine(s);
        FAIL() << "connected with a wrong password";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
        EXPECT_EQ(message.find(s.password), std::string::npos);
    }
    // libpq quotes the user name; a password that appears in it is stripped too.
    s.user = "user-" + s.password;
    try {
        PostgreSQLEngine engine(s);
        FAIL() << "connected as an unknown user";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).find(s.password), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(kRedacted), std::string::npos) << e.what();
    }
}

TEST_F(PgEngineTest, SixthConcurrentQueryWaitsForThePool) {
    const std::string marker = "qe_pool_marker";
    std::vector<std::future<QueryResult>> sleepers;
    for (int i = 0; i < 5; ++i)
        sleepers.push_back(std::async(std::launch::async, [&] {
            return engine_->execute_query("SELECT pg_sleep(5) AS " + marker);
        }));
    // A separate engine watches the server while all five of ours are busy. The sleeps are long
    // enough for a loaded machine to open all five connections before the first ends.
    PostgreSQLEngine watcher(settings_);
    auto running = [&] {
        return watcher.execute_query("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%" +
                                     marker.substr(0, 3) + "' || '" + marker.substr(3) + "%'")
            .rows.at(0).at(0).get<int64_t>();
    };
    for (int i = 0; i < 500 && running() < 5; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(running(), 5);

    // The sixth call gets a connection only once a sleeper is done: it never sees five running.
    QueryResult sixth = engine_->execute_query(
        "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%qe_' || 'pool_marker%'");
    EXPECT_LT(sixth.rows.at(0).at(0).get<int64_t>(), 5);
    for (auto& f : sleepers) EXPECT_EQ(f.get().row_count, 1u);
}

TEST_F(PgEngineTest, WaitingForThePoolEndsWithTheTimeOutOrACancel) {
    PgPoolLimits limits;
    limits.max_connections = 1;
    limits.acquire_timeout = 300ms;
    PostgreSQLEngine small(settings_, limits);
    auto busy = std::async(std::launch::async, [&] { return small.execute_query("SELECT pg_sleep(5) AS qe_holder"); });
    wait_for_running("qe_holder", 1);  // it holds the only connection
    try {
        small.execute_query("SELECT 1");
        ADD_FAILURE() << "a second connection was opened";
    } catch (const QueryCancelled&) {
        ADD_FAILURE() << "reported as cancelled";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "pool timed out while waiting for an open connection");
    }
    CancelToken token;
    token.cancel();
    EXPECT_THROW(small.execute_query("SELECT 1", token), QueryCancelled);
    busy.get();
}

TEST_F(PgEngineTest, CancelStopsOneQueryAndLeavesOthersRunning) {
    CancelToken doomed_token, other_token;
    auto doomed = std::async(std::launch::async,
                             [&] { return engine_->execute_query("SELECT pg_sleep(30) AS qe_cancel_me", doomed_token); });
    auto other = std::async(std::launch::async,
                            [&] { return engine_->execute_query("SELECT pg_sleep(5) AS qe_keep_me", other_token); });
    wait_for_running("qe_cancel_me", 1);
    wait_for_running("qe_keep_me", 1);

    auto start = std::chrono::steady_clock::now();
    doomed_token.cancel();
    EXPECT_THROW(doomed.get(), QueryCancelled);
    // The statement would have slept 30 s; a cancel request takes milliseconds, and the rest of
    // the bound is for a loaded machine. The other statement sleeps long enough to be seen running.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(other.get().row_count, 1u);
    EXPECT_EQ(scalar("SELECT 2"), 2);  // the cancelled connection is reusable
}

TEST_F(PgEngineTest, RedshiftIsTheSameEngineUnderItsOwnKind) {
    RedshiftEngine redshift(settings_);
    EXPECT_EQ(redshift.engine_kind(), "redshift");
    EXPECT_EQ(engine_->engine_kind(), "postgresql");
    EXPECT_EQ(compact_json(redshift.execute_query("SELECT DATE '2024-01-02' AS d")),
              R"({"columns":["d"],"rows":[["2024-01-02"]],"row_count":1})");
}

// A held connection keeps session state between statements while other calls use the rest of the
// pool; its read-only queries see that state and still cannot write.
TEST_F(PgEngineTest, HeldConnectionKeepsItsSessionAndGoesBackToThePool) {
    auto held = PgWireEngine::hold_connection(engine_);
    EXPECT_EQ(held->engine_kind(), "postgresql");
    held->execute_query("CREATE TEMP TABLE held_stage AS SELECT 7 AS v");
    EXPECT_EQ(compact_json(held->execute_query("SELECT v FROM held_stage")),
              R"({"columns":["v"],"rows":[[7]],"row_count":1})");
    // Another call cannot be handed the held connection, so it does not see the temporary table.
    EXPECT_THROW(engine_->execute_query("SELECT v FROM held_stage"), Error);
    const auto& read_only = dynamic_cast<const PgReadOnlyQueries&>(*held);
    EXPECT_EQ(read_only.execute_read_only_query("SELECT count(*) AS n FROM held_stage").rows.at(0).at(0), 1);
    EXPECT_THROW(read_only.execute_read_only_query("CREATE TABLE held_never (v int)"), Error);
    EXPECT_EQ(held->execute_query("SELECT count(*) FROM held_stage").rows.at(0).at(0), 1);
    held.reset();
    EXPECT_EQ(scalar("SELECT 1").get<int64_t>(), 1);
}

// Each connection prepares a text once and keeps it, the last 64 texts at most; a text over
// 16 KiB runs unnamed.
TEST_F(PgEngineTest, StatementsArePreparedOncePerConnectionAndKeptBounded) {
    PgPoolLimits one;
    one.max_connections = 1;
    PostgreSQLEngine engine(settings_, one);
    auto kept = [&](const std::string& pattern) {
        return engine.execute_query("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '" + pattern + "'")
            .rows.at(0).at(0).get<int64_t>();
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engine.execute_query("SELECT 1 AS qe_kept").rows.at(0).at(0), 1);
    EXPECT_EQ(kept("SELECT 1 AS qe_kept"), 1);
    const std::string long_text = "SELECT 2 AS qe_long /*" + std::string(20000, 'x') + "*/";
    EXPECT_EQ(engine.execute_query(long_text).rows.at(0).at(0), 2);
    EXPECT_EQ(kept("SELECT 2 AS qe_long%"), 0);

    for (int i = 0; i < 70; ++i) engine.execute_query("SELECT " + std::to_string(i) + " AS qe_many");
    EXPECT_EQ(kept("%"), 64);  // the 63 newest texts and the counting one itself
    EXPECT_EQ(kept("SELECT 1 AS qe_kept"), 0);
}

// A kept statement whose table changed its columns, or that the caller's own SQL closed, is
// prepared again; inside a transaction the error stands and the next call after it works.
TEST_F(PgEngineTest, KeptStatementsThatWentStaleArePreparedAgain) {
    PgPoolLimits one;
    one.max_connections = 1;
    auto engine = std::make_shared<PostgreSQLEngine>(settings_, one);
    engine->execute_query("DROP TABLE IF EXISTS qe_reshaped");
    engine->execute_query("CREATE TABLE qe_reshaped (a int)");
    engine->execute_query("INSERT INTO qe_reshaped VALUES (1)");
    const std::string select = "SELECT * FROM qe_reshaped";
    EXPECT_EQ(compact_json(engine->execute_query(select)), R"({"columns":["a"],"rows":[[1]],"row_count":1})");
    engine->execute_query("ALTER TABLE qe_reshaped ADD COLUMN b int");
    EXPECT_EQ(compact_json(engine->execute_query(select)), R"({"columns":["a","b"],"rows":[[1,null]],"row_count":1})");
    engine->execute_query("DEALLOCATE ALL");
    EXPECT_EQ(engine->execute_query(select).row_count, 1u);

    {
        auto held = PgWireEngine::hold_connection(engine);
        held->execute_query("BEGIN");
        held->execute_query("ALTER TABLE qe_reshaped ADD COLUMN c int");
        EXPECT_THROW(held->execute_query(select), Error);
        held->execute_query("ROLLBACK");
        EXPECT_EQ(compact_json(held->execute_query(select)), R"({"columns":["a","b"],"rows":[[1,null]],"row_count":1})");
    }
    EXPECT_EQ(engine->execute_query("SELECT count(*) FROM pg_prepared_statements WHERE statement = '" + select + "'")
                  .rows.at(0).at(0),
              1);
}

// An idle connection is closed after the idle time even while no call takes or returns one.
TEST_F(PgEngineTest, IdleConnectionsCloseWhileThePoolIsQuiet) {
    PgPoolLimits quick;
    quick.max_connections = 1;
    quick.idle_timeout = 300ms;
    PostgreSQLEngine engine(settings_, quick);
    const Json pid = engine.execute_query("SELECT pg_backend_pid()").rows.at(0).at(0);
    auto alive = [&] {
        return scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid.dump()).get<int64_t>();
    };
    EXPECT_EQ(alive(), 1);
    for (int i = 0; i < 300 && alive() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(alive(), 0);
    EXPECT_NE(engine.execute_query("SELECT pg_backend_pid()").rows.at(0).at(0), pid);
}

}  // namespace
}  // namespace varnoth
