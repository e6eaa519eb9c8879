// Model-written SQL reaches the engine only as one read-only query, under a time-out; engine errors
// come back without the connection's secrets.
#include "agent_fixture.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/pg_test_server.hpp"

#include <cstdlib>
#include <filesystem>

namespace varnoth::testing {
namespace {

class AgentSafety : public AgentTest {
protected:
    // The test PostgreSQL server as the active engine; nothing without one (a failure where
    // services are required).
    std::optional<PgConnectSettings> use_test_postgres() {
        auto pg = pg_test_settings();
        if (!pg) {
            if (services_required()) ADD_FAILURE() << "VARNOTH_TEST_PG_* is not set";
            return std::nullopt;
        }
        ok("configure_postgres_engine", {{"host", pg->host}, {"port", pg->port}, {"database", pg->database},
                                         {"username", pg->user}, {"password", pg->password}, {"sslMode", "prefer"}});
        return pg;
    }
};

TEST_F(AgentSafety, WritesAndSideDoorsNeverReachTheEngine) {
    use_orders_folder();
    const std::string copy_target = (data_ / "leak.csv").string();
    struct Case {
        const char* label;
        std::string tool;
        std::string sql;
    };
    const Case cases[] = {
        {"delete", "sample.representative", "DELETE FROM orders"},
        {"two statements", "sample.representative", "SELECT 1; DELETE FROM orders"},
        {"copy to a file", "sample.representative", "COPY orders TO '" + copy_target + "'"},
        {"explain analyze of a delete", "sql.explain_plan", "ANALYZE DELETE FROM orders"},
        {"explain of a delete", "sql.explain_plan", "DELETE FROM orders"},
        {"a delete inside a CTE", "sample.representative", "WITH d AS (DELETE FROM orders RETURNING *) SELECT * FROM d"},
        {"attach", "sample.representative", "ATTACH '" + (data_ / "other.db").string() + "' AS other"},
        {"a file read in FROM", "sample.representative", "SELECT * FROM read_csv('" + copy_target + "')"},
        {"a qualified side-effect function", "sample.representative", "SELECT pg_catalog.pg_terminate_backend(1)"},
        // Server state that a rolled-back read-only transaction keeps.
        {"a session lock", "sample.representative", "SELECT pg_advisory_lock(1)"},
        {"a replication slot", "sample.representative", "SELECT * FROM orders WHERE pg_create_logical_replication_slot('s', 'p') IS NULL"},
        {"reset statistics", "sample.representative", "SELECT pg_stat_reset()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reply(director_plan({tool(c.tool, {{"sql", c.sql}})}));
        Json view = step(create("q")["run_id"]);
        EXPECT_EQ(view["status"], "failed");
        EXPECT_EQ(view["last_error"].get<std::string>().rfind("Refused SQL: ", 0), 0u) << view["last_error"];
    }
    // A schema that says MongoDB does not lift the check from SQL bound for another engine.
    const std::string mongo_schema = R"({"engine_kind":"mongodb","tables":[{"name":"orders","columns":[]}]})";
    Json view = run_tool("sample.representative", {{"sql", "DELETE FROM orders"}}, mongo_schema);
    EXPECT_EQ(view["last_error"].get<std::string>().rfind("Refused SQL: ", 0), 0u) << view["last_error"];
    auto engine = runtime_->app->active_engine->get();
    EXPECT_EQ(engine->execute_query("SELECT count(*) FROM orders").rows[0][0], 3);
    EXPECT_FALSE(std::filesystem::exists(copy_target));
}

TEST_F(AgentSafety, ALargeResultIsCutAndMarkedTruncated) {
    use_orders_folder();
    ::setenv("VARNOTH_QUERY_ROW_CAP", "2", 1);
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}})}));
    reply(R"({"replan":false,"reasoning":"ok","inject_steps":[]})");
    Json view = step(create("q")["run_id"]);
    ::unsetenv("VARNOTH_QUERY_ROW_CAP");
    ASSERT_EQ(view["status"], "completed") << view["last_error"];
    Json record = Json::parse(view["steps"][0]["artifacts"][1]["payload_json"].get<std::string>());
    EXPECT_EQ(record["summary"]["truncated"], true);
    EXPECT_EQ(record["summary"]["row_count"], 2);
}

TEST_F(AgentSafety, OnPostgresAWriteIsRefusedAndASleepStopsAtTheTimeOut) {
    auto pg = use_test_postgres();
    if (!pg) GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";
    auto engine = runtime_->app->active_engine->get();
    const std::string table = "agent_orders_" + std::to_string(::getpid());
    engine->execute_query("CREATE TABLE " + table + " AS SELECT 1 AS id");

    const std::string schema =
        Json{{"tables", {{{"name", table}, {"columns", {{{"name", "id"}, {"data_type", "integer"}}}}}}}}.dump();
    reply(director_plan({tool("generate_sql"), tool("execute_query")}));
    const std::string id = create("q", false, schema)["run_id"];
    reply("```sql\nSELECT id FROM " + table + "\n```");
    step(id, schema);
    reply(R"({"replan":false,"reasoning":"ok","inject_steps":[]})");
    Json done = step(id, schema);
    EXPECT_EQ(done["status"], "completed") << done["last_error"];
    EXPECT_EQ(Json::parse(done["steps"][1]["output_json"].get<std::string>())["rows"], Json::parse("[[1]]"));

    reply(director_plan({tool("sample.representative", {{"sql", "DELETE FROM " + table}})}));
    EXPECT_EQ(step(create("q")["run_id"])["status"], "failed");
    EXPECT_EQ(engine->execute_query("SELECT count(*) AS n FROM " + table).rows[0][0], 1);

    // An engine error that quotes the connection's password reaches the step cleaned of it.
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT '" + pg->password + "'::int AS n"}})}));
    Json leaked = step(create("q")["run_id"]);
    ASSERT_EQ(leaked["status"], "failed");
    for (const std::string& text : {leaked["last_error"].get<std::string>(),
                                    leaked["steps"][0]["error_message"].get<std::string>(), leaked["events"].dump()})
        EXPECT_EQ(text.find(pg->password), std::string::npos) << text;
    EXPECT_NE(leaked["last_error"].get<std::string>().find("[REDACTED]"), std::string::npos) << leaked["last_error"];

    ::setenv("VARNOTH_QUERY_TIMEOUT_MS", "300", 1);
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT pg_sleep(30)"}})}));
    const auto started = std::chrono::steady_clock::now();
    Json slept = step(create("q")["run_id"]);
    ::unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    EXPECT_EQ(slept["status"], "failed");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    engine->execute_query("DROP TABLE " + table);
}

// A SELECT the parser accepts can still write through a function: one of the database's own that
// inserts, or a built-in that creates server state. The server itself refuses them, since agent
// queries run in a read-only transaction that is rolled back.
TEST_F(AgentSafety, OnPostgresAFunctionThatWritesIsRefusedByTheServer) {
    auto pg = use_test_postgres();
    if (!pg) GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";
    auto engine = runtime_->app->active_engine->get();
    const std::string table = "agent_marks_" + std::to_string(::getpid());
    const std::string bump = "agent_bump_" + std::to_string(::getpid());
    engine->execute_query("CREATE TABLE " + table + " (id int)");
    engine->execute_query("CREATE FUNCTION " + bump + "() RETURNS int LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " +
                          table + " VALUES (1); RETURN 1; END $$");
    const auto large_objects = [&] {
        return engine->execute_query("SELECT count(*) FROM pg_largeobject_metadata").rows[0][0];
    };
    const Json objects_before = large_objects();
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT " + bump + "() AS n"}})}));
    Json view = step(create("q")["run_id"]);
    ASSERT_EQ(view["status"], "failed");
    EXPECT_NE(view["last_error"].get<std::string>().find("read-only transaction"), std::string::npos)
        << view["last_error"];
    // The server lets this one run read-only; the rollback takes the object back.
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT lo_creat(-1) AS oid"}})}));
    reply(R"({"replan":false,"reasoning":"ok","inject_steps":[]})");
    step(create("q")["run_id"]);
    EXPECT_EQ(engine->execute_query("SELECT count(*) FROM " + table).rows[0][0], 0);
    EXPECT_EQ(large_objects(), objects_before);

    // A read still answers, on a connection left outside any transaction.
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT count(*) AS n FROM " + table}})}));
    reply(R"({"replan":false,"reasoning":"ok","inject_steps":[]})");
    Json read = step(create("q")["run_id"]);
    EXPECT_EQ(read["status"], "completed") << read["last_error"];
    engine->execute_query("DROP FUNCTION " + bump + "()");
    engine->execute_query("DROP TABLE " + table);
}

}  // namespace
}  // namespace varnoth::testing
