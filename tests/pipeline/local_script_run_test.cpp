// The local script of a small pipeline really runs, statement by statement on one connection:
// on the sandboxed embedded engine over a private fixture folder, and on PostgreSQL when the test
// environment has started one. A step id and a column named like an injection stay names.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "compile_support.hpp"
#include "memory/temp_dir.hpp"
#include "pipeline/sql_compiler.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "sql/lexer.hpp"

namespace varnoth::pipeline {
namespace {

using namespace testing;

// The quote would end a quoted identifier if it were not doubled, the semicolon would then start a
// DROP, and the dashes would hide the rest of the line.
const char* kHostile = "x\"; DROP TABLE t; --";

std::string fixture_spec() {
    // dump() returns the name as a JSON string with its own quotes and escapes, so it is spliced
    // in below without adding quotes around it.
    const std::string hostile = Json(kHostile).dump();
    return R"j({"version": 2, "nodes": [
        {"id": )j" + hostile + R"j(, "kind": "source", "source_table": "orders"},
        {"id": "clean", "kind": "transform", "column_map": [
            {"src": "id", "tgt": "order_id"}, {"src": "amount", "tgt": )j" + hostile + R"j(}]},
        {"id": "totals", "kind": "sql",
         "sql": "select count(*) as n, cast(sum(\"x\"\"; DROP TABLE t; --\") as int) as s from clean;"}],
      "edges": [{"from": )j" + hostile + R"j(, "to": "clean"}, {"from": "clean", "to": "totals"}]})j";
}

// Compiles the fixture and splits the script for both tests. Three nodes must give three
// statements, so the semicolons inside the hostile name may not count as separators. The last
// statement is the query of the sql step, which callers run for its rows.
std::vector<std::string> script_statements() {
    const auto compiled = compile_pipeline_for_target(fixture_spec(), "local_stub");
    EXPECT_TRUE(compiled.runnable);
    std::vector<std::string> out;
    // Each piece is stored as a string of its own, since compiled is destroyed on return.
    for (auto statement : sql::split_statements(compiled.script)) out.emplace_back(statement);
    EXPECT_EQ(out.size(), 3u);
    return out;
}

TEST(LocalScriptRun, RunsOnTheSandboxedEmbeddedEngine) {
    varnoth::testing::TempDir folder;
    // The file name supplies the table that the source node reads. Its two rows give the expected
    // result: a count of 2 and 10 + 32 = 42.
    write_file(folder / "orders.csv", "id,amount\n1,10\n2,32\n");
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    auto connection = engine.session().connect();
    // A table t must exist for the DROP in the hostile name to have something to hit. The count at
    // the end shows that it survived.
    embedded::run_statement(connection.get(), "CREATE TABLE t AS SELECT 1 AS k");
    // Prepares and runs one query and returns its rows as JSON text, so that a whole result can be
    // compared with one string.
    auto query = [&](const std::string& sql) {
        embedded::Prepared prepared;
        EXPECT_EQ(duckdb_prepare(connection.get(), sql.c_str(), prepared.out()), DuckDBSuccess)
            << duckdb_prepare_error(prepared.get());
        return Json(embedded::execute_prepared(connection.get(), prepared.get(), CancelToken()).rows).dump();
    };
    const auto statements = script_statements();
    // back() on an empty vector is undefined behaviour, so the test stops here if nothing was
    // compiled.
    ASSERT_FALSE(statements.empty());
    // Leaves out the last statement, which goes through query instead because its rows are needed.
    for (size_t i = 0; i + 1 < statements.size(); ++i) embedded::run_statement(connection.get(), statements[i]);
    EXPECT_EQ(query(statements.back()), "[[2,42]]");  // the sql step's own rows
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[1]]");
}

TEST(LocalScriptRun, RunsOnPostgreSql) {
    const char* host = std::getenv("VARNOTH_TEST_PG_HOST");
    if (!host) GTEST_SKIP() << "VARNOTH_TEST_PG_HOST not set";
    // getenv returns null for an unset name, and a std::string may not be built from null.
    auto env = [](const char* name) { const char* v = std::getenv(name); return std::string(v ? v : ""); };
    const std::string conninfo = "host=" + std::string(host) + " port=" + env("VARNOTH_TEST_PG_PORT") +
                                 " user=" + env("VARNOTH_TEST_PG_USER") + " password=" + env("VARNOTH_TEST_PG_PASSWORD") +
                                 " dbname=" + env("VARNOTH_TEST_PG_DB") + " connect_timeout=5";
    PGconn* con = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(con), CONNECTION_OK) << PQerrorMessage(con);
    // Runs SQL and returns the first row joined with commas, such as "2,42", or an empty string
    // for a command without rows.
    auto exec = [&](const std::string& sql) {
        PGresult* r = PQexec(con, sql.c_str());
        const auto status = PQresultStatus(r);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << "\n" << PQerrorMessage(con);
        std::string first_row;
        // PQgetvalue points into the result, so the values are copied before PQclear frees it.
        for (int c = 0; status == PGRES_TUPLES_OK && PQntuples(r) > 0 && c < PQnfields(r); ++c)
            first_row += (c ? "," : "") + std::string(PQgetvalue(r, 0, c));
        PQclear(r);
        return first_row;
    };
    // A schema of its own keeps parallel runs apart.
    const std::string schema = "pipeline_run_" + std::to_string(getpid());
    exec("SET client_min_messages TO warning");
    // Process ids are reused, so a schema of the same name may remain from an earlier run.
    exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    exec("CREATE SCHEMA " + schema);
    // The script uses unqualified names, which now resolve and are created inside this schema.
    exec("SET search_path TO " + schema);
    exec("CREATE TABLE orders (id int, amount int); INSERT INTO orders VALUES (1, 10), (2, 32)");
    exec("CREATE TABLE t AS SELECT 1 AS k");
    std::string last_row;
    // Each call overwrites last_row, so what remains is the row of the final select.
    for (const auto& statement : script_statements()) last_row = exec(statement);
    EXPECT_EQ(last_row, "2,42");
    EXPECT_EQ(exec("SELECT count(*) FROM t"), "1");
    exec("DROP SCHEMA " + schema + " CASCADE");
    PQfinish(con);
}

}  // namespace
}  // namespace varnoth::pipeline
