// Against the test PostgreSQL server: configure and activate, time-outs and cancels that really
// stop the statement, and secrets kept out of every text.
#include "memory/query_job_store.hpp"
#include "query_engine/pg_test_server.hpp"
#include "session_runtime.hpp"
#include "support/bounded_child.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::SessionRuntime;

class PostgresSessions : public ::testing::Test {
protected:
    void SetUp() override {
        auto settings = testing::pg_test_settings();
        if (!settings) {
            if (testing::services_required()) FAIL() << "VARNOTH_TEST_PG_* is not set";
            GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";
        }
        pg = *settings;
    }
    void TearDown() override { unsetenv("VARNOTH_QUERY_TIMEOUT_MS"); }

    Json configure_args(const std::string& password) const {
        return {{"host", pg.host},         {"port", pg.port},        {"database", pg.database},
                {"username", pg.user},     {"password", password},   {"sslMode", "prefer"}};
    }

    PgConnectSettings pg;
    SessionRuntime rt;
};

TEST_F(PostgresSessions, ConfigureInstallsTheEngineAndABadPasswordNeverShows) {
    std::string wrong = "Wr0ng-" + pg.password;
    std::string message = rt.error("configure_postgres_engine", configure_args(wrong));
    EXPECT_EQ(message.find(wrong), std::string::npos) << message;
    EXPECT_EQ(rt.ok("get_analytical_session")["epoch"], 0);

    Json blank = configure_args(pg.password);
    blank["host"] = " ";
    blank["database"] = "";
    EXPECT_EQ(rt.error("configure_postgres_engine", blank), "Host is required");

    // A table in this process's own database, so the two listings compared below hold something.
    PGconn* con = PQconnectdb(testing::pg_conninfo(pg).c_str());
    PQclear(PQexec(con, "CREATE TABLE IF NOT EXISTS sessions_listed (id int)"));
    PQfinish(con);
    Json tables = rt.ok("configure_postgres_engine", configure_args(pg.password));
    ASSERT_TRUE(tables.is_array());
    Json session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["epoch"], 1);
    EXPECT_EQ(session["engineKind"], "postgresql");
    EXPECT_EQ(session["tableNames"], tables);
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select 40 + 2 as answer"}})["rows"], Json::parse("[[42]]"));
}

TEST_F(PostgresSessions, ASavedProfileActivatesWithItsKeychainSecret) {
    rt.save_profile("warehouse", "postgres",
                    {{"host", pg.host}, {"port", std::to_string(pg.port)}, {"database", pg.database},
                     {"username", pg.user}, {"sslMode", "prefer"}},
                    Json{{"password", pg.password}}, "Warehouse");
    Json result = rt.ok("activate_profile", {{"profileKey", "warehouse"}});
    EXPECT_EQ(result["engineKind"], "postgres");
    EXPECT_EQ(rt.ok("get_analytical_session")["engineKind"], "postgresql");

    // An error of a query on this engine, and the audit preview of its SQL, never hold the password.
    std::string sql = "select * from \"" + pg.password + "\"";
    std::string id = rt.ok("submit_query_execution_job", {{"sql", sql}})["job_id"];
    Json view = rt.poll(id);
    rt.wait_for_checkpoints(id, 3);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["error"].get<std::string>().find(pg.password), std::string::npos) << view["error"];
    auto audit = memory::get_query_job_audit(rt.kb(), id);
    EXPECT_EQ(audit->sql_preview.find(pg.password), std::string::npos) << audit->sql_preview;
    EXPECT_EQ(audit->error->find(pg.password), std::string::npos);

    // The wrong secret in the keychain fails the activation, redacted.
    save_credential_secret(rt.keychain(), rt.workspace(), "warehouse", Json{{"password", "nope-" + pg.password}}.dump());
    std::string message = rt.error("activate_profile", {{"profileKey", "warehouse"}});
    EXPECT_EQ(message.find(pg.password), std::string::npos) << message;
}

TEST_F(PostgresSessions, ATimeOutStopsPgSleepAndTheEngineStaysUsable) {
    rt.ok("configure_postgres_engine", configure_args(pg.password));
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "200", 1);
    auto start = std::chrono::steady_clock::now();
    std::string id = rt.ok("submit_query_execution_job", {{"sql", "select pg_sleep(30)"}})["job_id"];
    Json view = rt.poll(id);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["error_info"]["code"], "query_timeout");
    EXPECT_EQ(view["error"], "Query timed out after 200ms. Refine the query or increase timeout.");
    // The sleep would run 30 s; the slack above 200 ms is for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(5));
    unsetenv("VARNOTH_QUERY_TIMEOUT_MS");

    // Nothing still runs on the server, and the engine answers the next query. Only this process's
    // database counts: other test binaries run the same sleep on the same server at the same time.
    Json busy = rt.ok("execute_query", {{"sql", "select count(*) from pg_stat_activity where state = 'active' and "
                                                "datname = current_database() and query like 'select pg_sleep(30)%'"}});
    EXPECT_EQ(busy["rows"], Json::parse("[[0]]"));
    std::string next = rt.ok("submit_query_execution_job", {{"sql", "select 1 as one"}})["job_id"];
    EXPECT_EQ(rt.poll(next)["result"]["rows"], Json::parse("[[1]]"));
}

TEST_F(PostgresSessions, CancelWhileRunningStopsTheStatement) {
    rt.ok("configure_postgres_engine", configure_args(pg.password));
    std::string id = rt.ok("submit_query_execution_job", {{"sql", "select pg_sleep(30)"}})["job_id"];
    for (int i = 0; i < 200; ++i) {
        if (rt.ok("get_query_execution_job", {{"jobId", id}})["status"] == "running") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    rt.ok("cancel_query_execution_job", {{"jobId", id}});
    EXPECT_EQ(rt.poll(id)["status"], "canceled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // of a 30 s sleep
    std::string next = rt.ok("submit_query_execution_job", {{"sql", "select 2 as two"}})["job_id"];
    EXPECT_EQ(rt.poll(next)["result"]["rows"], Json::parse("[[2]]"));
}

// Runs `sql` on the database of `settings`; returns the first value of its answer, "" for none.
std::string pg_run(const PgConnectSettings& settings, const std::string& sql) {
    PGconn* con = PQconnectdb(testing::pg_conninfo(settings).c_str());
    PGresult* r = PQexec(con, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    PQfinish(con);
    return value;
}

// In the child: the page's query of one table of the database it was given, through the
// dispatcher, by execute_query or (with "job") as a query job polled as the page polls it;
// answers the rows and bytes of the answer.
TEST(PostgresWideRows, PageQueryInABoundedChild) {
    const auto input = testing::bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of PostgresSessions.WideRowsStopAtTheCapsAndTheStatementIsCancelled";
    const Json asked = Json::parse(*input);
    PgConnectSettings pg = *testing::pg_shared_settings();
    SessionRuntime rt;
    rt.ok("configure_postgres_engine", {{"host", pg.host}, {"port", pg.port}, {"database", asked["database"]},
                                        {"username", pg.user}, {"password", pg.password}, {"sslMode", "disable"}});
    const std::string sql = "SELECT * FROM " + asked["table"].get<std::string>();
    if (asked.value("job", false)) {
        const Json view = rt.poll(rt.ok("submit_query_execution_job", {{"sql", sql}})["job_id"]);
        testing::answer_bounded_child(
            Json{{"status", view["status"]}, {"rows", view["result"]["row_count"]}, {"bytes", view.dump().size()}}.dump());
        return;
    }
    const Json answer = rt.ok("execute_query", {{"sql", sql}});
    testing::answer_bounded_child(Json{{"rows", answer["row_count"]}, {"bytes", answer.dump().size()}}.dump());
}

// A table of documents, 10,000 rows of 400 KB each (TOAST keeps it small on disk), read whole by
// the page in a child whose address space is bounded far above what the capped answer needs:
// holding the rows before the caps cut them would take 4 GB. The answer stops at the byte cap,
// and the statement is cancelled on the server at the cut, which shows as a transaction rolled
// back in the database's statistics. One row of 300 MB is cut before its values are built: libpq
// holds it whole, but copied into values and text as well it took twice that again.
TEST_F(PostgresSessions, WideRowsStopAtTheCapsAndTheStatementIsCancelled) {
    testing::PgOwnDatabase wide(*testing::pg_shared_settings());
    PgConnectSettings docs = pg;
    docs.database = wide.name();
    pg_run(docs, "CREATE TABLE docs (id int PRIMARY KEY, body text COMPRESSION lz4)");
    pg_run(docs, "INSERT INTO docs SELECT g, b FROM generate_series(1, 10000) g, (SELECT repeat('x', 400000) AS b) s");
    pg_run(docs, "CREATE TABLE docs_few AS SELECT * FROM docs WHERE id <= 10");
    pg_run(docs, "CREATE TABLE docs_one (id int PRIMARY KEY, body text COMPRESSION lz4)");
    pg_run(docs, "INSERT INTO docs_one VALUES (1, repeat('x', 300000000))");
    const auto rolled_back = [&] {
        return std::stoll(pg_run(docs, "SELECT xact_rollback FROM pg_stat_database WHERE datname = current_database()"));
    };
    const auto input = [&](const char* table, bool job = false) {
        return Json{{"database", wide.name()}, {"table", table}, {"job", job}}.dump();
    };
    const long long before = rolled_back();
    const std::string text =
        testing::run_with_headroom("PostgresWideRows.PageQueryInABoundedChild", input("docs_few"), input("docs"), 1ull << 30);
    ASSERT_FALSE(text.empty());
    const Json answer = Json::parse(text);
    EXPECT_EQ(answer["rows"], 13);  // of 400,007 bytes or so each, within 5 MiB
    EXPECT_LE(answer["bytes"].get<uint64_t>(), (5u << 20) + 4096);
    // The child's backends report their statistics as they end.
    bool cancelled = false;
    for (int i = 0; i < 200 && !cancelled; ++i) {
        cancelled = rolled_back() > before;
        if (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(cancelled) << "no statement of the child was rolled back";

    const std::string one =
        testing::run_with_headroom("PostgresWideRows.PageQueryInABoundedChild", input("docs_few"), input("docs_one"), 1ull << 30);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(Json::parse(one)["rows"], 0);
    // The page's own road, a query job whose rows are written as text, cuts it the same way.
    const std::string job = testing::run_with_headroom("PostgresWideRows.PageQueryInABoundedChild",
                                                       input("docs_few", true), input("docs_one", true), 1ull << 30);
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(Json::parse(job)["status"], "completed");
    EXPECT_EQ(Json::parse(job)["rows"], 0);
}

}  // namespace
}  // namespace varnoth
