// Sketch rebuilds on the real PostgreSQL server and on the BigQuery engine against its loopback
// fake: the sample query is quoted for each dialect.
#include "bigquery/bigquery_fixture.hpp"
#include "query_engine/bigquery/information_schema.hpp"
#include "query_engine/pg_test_server.hpp"
#include "query_engine/postgres_engine.hpp"
#include "zolan_index/engine_fixture.hpp"

#include <libpq-fe.h>
#include <unistd.h>

namespace varnoth::testing {
namespace {

// The BigQuery fixture's fake and endpoints, outside a test of its own.
struct BigQueryPeer : BigQueryTest {
    using BigQueryTest::fake;
    // The test base class leaves this pure virtual, so it needs a body before the struct can be
    // created as a plain local object.
    void TestBody() override {}
    std::shared_ptr<QueryEngine> make_engine() const {
        return std::make_shared<BigQueryEngine>("proj", "sales", key(), endpoints());
    }
};

class SketchEngines : public SketchTest {};

TEST_F(SketchEngines, PostgreSqlSamplesAQuotedColumnName) {
    const auto settings = pg_test_settings();
    // Without a configured server the test is skipped, unless the environment requires the
    // services; then it fails, so a missing setting can't go unnoticed there.
    if (!settings) {
        if (services_required()) FAIL() << "VARNOTH_TEST_PG_* not set";
        GTEST_SKIP() << "VARNOTH_TEST_PG_* not set";
    }
    // The process id keeps parallel runs on one server apart, and the spaces make the name invalid
    // unless it is quoted.
    const std::string table = "sketch orders " + std::to_string(getpid());
    PGconn* con = PQconnectdb(pg_conninfo(*settings).c_str());
    ASSERT_EQ(PQstatus(con), CONNECTION_OK) << PQerrorMessage(con);
    // Results are freed unread; a setup statement that did not work shows in the counts below.
    auto exec_pg = [&](const std::string& sql) { PQclear(PQexec(con, sql.c_str())); };
    // The second column is named we"ird: SQL doubles a quote inside a quoted name, and C++ escapes
    // each one again. The bytea column is there to be left out of the sample.
    exec_pg("CREATE TABLE public.\"" + table + "\" (id int, \"we\"\"ird\" text, payload bytea)");
    exec_pg("INSERT INTO public.\"" + table + "\" VALUES (1, 'a', '\\x00'), (2, 'a', NULL), (3, NULL, NULL)");

    dataset("d_pg", table);
    auto engine = use(std::make_shared<PostgreSQLEngine>(*settings));
    const Json report = rebuild({});
    // The table is dropped and the connection closed before any expectation, so a failing check,
    // or at() throwing on a missing column, does not leave the table on the server.
    exec_pg("DROP TABLE public.\"" + table + "\"");
    PQfinish(con);

    // One dataset and two scanned columns, as payload is passed over, with two sketches each: four
    // persisted.
    EXPECT_EQ(counts(report), report_counts(1, 0, 2, 0, 4, 0));
    EXPECT_EQ(engine->statements(),
              (std::vector<std::string>{"SELECT \"id\", \"we\"\"ird\" FROM \"" + table + "\" LIMIT 100000"}));
    const auto rows = stored("d_pg");
    // The column holds a, a and NULL: one null and "a" twice. The ids 1, 2 and 3 give three
    // distinct values.
    EXPECT_EQ(rows.at("we\"ird").first["null_count"], 1);
    EXPECT_EQ(rows.at("we\"ird").second["top_values"].dump(), R"([{"value_preview":"a","count_estimate":2}])");
    EXPECT_EQ(rows.at("id").first["ndv_estimate"], 3);
    EXPECT_EQ(rows.count("payload"), 0u);
}

TEST_F(SketchEngines, BigQueryStatementsUseBackticks) {
    BigQueryPeer bq;
    // The fake is given the schema answer first, since the rebuild learns the column names from it
    // before it can form the sample query.
    bq.fake.set_query(bigquery::schema_query_text("proj", "sales"),
                      {{"table_name", "column_name", "data_type", "is_nullable"},
                       {{"orders", "id", "INT64", "YES"}, {"orders", "label", "STRING", "YES"}}});
    // The answer is registered under the exact statement, so a sample quoted in another way would
    // not get these rows. The null in the third row is the one counted below.
    bq.fake.set_query("SELECT `id`, `label` FROM `orders` LIMIT 100000",
                      {{"id", "label"}, {{"1", "x"}, {"2", "x"}, {"3", fakes::FakeJson(nullptr)}}});
    dataset("d_bq", "orders");
    use(bq.make_engine());

    EXPECT_EQ(counts(rebuild({})), report_counts(1, 0, 2, 0, 4, 0));
    const auto rows = stored("d_bq");
    EXPECT_EQ(rows.at("label").first["null_count"], 1);
    EXPECT_EQ(rows.at("label").second["top_values"][0]["count_estimate"], 2);
    // The sketch keeps the type name as the engine reports it.
    EXPECT_EQ(rows.at("id").first["data_type"], "INT64");
}

}  // namespace
}  // namespace varnoth::testing
