// Installs whose peer takes the connection and then goes quiet: the schema read ends at its
// deadline with a time-out naming the engine, and the engine installed before stays active. And
// the PostgreSQL engine's own calls on a server that went quiet: each ends under the give-up rule.
#include "fakes/mongo_wire_fake.hpp"
#include "fakes/quiet_pg_server.hpp"
#include "fakes/trino_fake.hpp"
#include "query_engine/pg_statement_wait.hpp"
#include "query_engine/postgres_engine.hpp"
#include "session_runtime.hpp"
#include "sessions/schema_read.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace varnoth {
namespace {

using testing::SessionRuntime;
using testing::error_of;

// Waits up to `limit` for `done`; the calls under test have ended by then, so this only lets the
// fake's own thread catch up.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class QuietPeers : public ::testing::Test {
protected:
    void SetUp() override {
        set_schema_read_timeout(std::chrono::milliseconds(300));
        rt.ok("configure_local_stub_engine");
        before = rt.ok("get_analytical_session");
    }
    void TearDown() override { set_schema_read_timeout(kSchemaReadTimeout); }

    // The install is refused with `error`, and the session still describes the stub engine.
    void expect_refused(const std::string& profile, const std::string& error) {
        EXPECT_EQ(rt.error("activate_profile", {{"profileKey", profile}}), error);
        const Json after = rt.ok("get_analytical_session");
        EXPECT_EQ(after["epoch"], before["epoch"]);
        EXPECT_EQ(after["engineKind"], "local_stub");
        EXPECT_EQ(rt.ok("get_schema_info")["tables"].size(), before["tableNames"].size());
    }

    SessionRuntime rt;
    Json before;
};

TEST_F(QuietPeers, APostgresServerThatGoesQuietAfterTheHandshake) {
    struct Case {
        const char* label;
        bool answers_idle_test;  // then the schema statement itself goes unanswered, even once cancelled
    };
    for (const Case& c : {Case{"quiet from the start-up on", false}, Case{"quiet past the idle test", true}}) {
        fakes::QuietPgServer server(c.answers_idle_test);
        rt.save_profile("quiet", "postgres",
                        {{"host", "127.0.0.1"}, {"port", std::to_string(server.port())}, {"database", "db"},
                         {"username", "ana"}, {"sslMode", "disable"}},
                        Json{{"password", "pw"}});
        // Each reload re-sends the activation; none may leave its connection (and worker) behind.
        for (int reload = 0; reload < (c.answers_idle_test ? 1 : 2); ++reload)
            expect_refused("quiet", "Timed out after 300 ms reading the PostgreSQL schema");
        EXPECT_TRUE(eventually([&] { return server.sessions_closed() == server.sessions(); }))
            << c.label << ": " << server.sessions_closed() << " of " << server.sessions();
        if (c.answers_idle_test) {
            EXPECT_GE(server.cancel_requests(), 1) << c.label;
        }
    }
}

TEST_F(QuietPeers, ATrinoCoordinatorThatNeverFinishesTheSchemaQuery) {
    fakes::TrinoFake fake;
    fake.script_endless(
        "SELECT table_name, column_name, data_type, is_nullable FROM \"hive\".information_schema.columns "
        "WHERE table_catalog = 'hive' AND table_schema = 'sales' ORDER BY table_name, ordinal_position",
        {{"stats", {{"state", "QUEUED"}}}});
    rt.save_profile("endless", "trino",
                    {{"host", "127.0.0.1"}, {"port", std::to_string(fake.port())}, {"trinoCatalog", "hive"},
                     {"trinoSchema", "sales"}, {"username", "ana"}},
                    Json::object());
    expect_refused("endless", "Timed out after 300 ms reading the Trino schema");
    EXPECT_TRUE(fake.wait_for_deletes(1, std::chrono::seconds(5)));  // the query is stopped on the coordinator
    EXPECT_EQ(fake.deletes(), 1u);
}

TEST_F(QuietPeers, AMongoServerThatGoesQuietOnTheListingOrOnASample) {
    for (const char* command : {"listCollections", "find"}) {
        fakes::MongoWireFake fake;
        fake.insert("shop", "users", R"({"_id": 1})");
        fake.go_quiet_on(command);
        rt.save_profile("quiet_mongo", "mongodb", {{"mongoDatabase", "shop"}}, Json{{"uri", fake.uri()}});
        const auto started = std::chrono::steady_clock::now();
        expect_refused("quiet_mongo", "Timed out after 300 ms reading the MongoDB schema");
        // The driver's socket time-out is minutes; the schema read answers at its deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << command;
    }
}

// Commands that read the schema of the engine already installed, once its peer has gone quiet:
// each ends at the same deadline instead of holding its worker.
TEST_F(QuietPeers, CommandsOverAnInstalledEngineWhosePeerWentQuiet) {
    const std::string schema_sql =
        "SELECT table_name, column_name, data_type, is_nullable FROM \"hive\".information_schema.columns "
        "WHERE table_catalog = 'hive' AND table_schema = 'sales' ORDER BY table_name, ordinal_position";
    fakes::TrinoFake fake;
    fake.script(schema_sql,
                {{{"columns", fakes::TrinoFake::Json::array({{{"name", "table_name"}}, {{"name", "column_name"}},
                                                             {{"name", "data_type"}}, {{"name", "is_nullable"}}})},
                  {"data", fakes::TrinoFake::Json::array({{"orders", "id", "bigint", "NO"}})}}});
    rt.save_profile("t", "trino",
                    {{"host", "127.0.0.1"}, {"port", std::to_string(fake.port())}, {"trinoCatalog", "hive"},
                     {"trinoSchema", "sales"}, {"username", "ana"}},
                    Json::object());
    rt.ok("activate_profile", {{"profileKey", "t"}});
    fake.script_endless(schema_sql, {{"stats", {{"state", "QUEUED"}}}});

    EXPECT_EQ(rt.error("auto_register_bronze_from_active_engine"),
              "schema introspection failed: Timed out after 300 ms reading the Trino schema");
    EXPECT_EQ(rt.error("build_semantic_model"), "Timed out after 300 ms reading the Trino schema");
}

PgConnectSettings quiet_settings(const fakes::QuietPgServer& server) {
    return {"127.0.0.1", static_cast<uint16_t>(server.port()), "db", "ana", "", "disable", ""};
}

PgPoolLimits quick_give_up() {
    PgPoolLimits limits;
    limits.give_up_after = std::chrono::milliseconds(300);
    return limits;
}

// A server that answers a session's first statements and then goes quiet at a ROLLBACK or a
// DEALLOCATE: the call ends at the give-up time instead of waiting for ever, and its connection
// is closed.
TEST(QuietPostgres, ClosingStatementsEndAtTheGiveUpTime) {
    const fakes::PgAnswer idle{}, in_block{"", "", 'T'};
    const auto read_only = [](const std::string& sql) {
        return [sql](const PostgreSQLEngine& e) { e.execute_read_only_query(sql); };
    };
    struct Case {
        const char* label;
        std::vector<fakes::PgAnswer> answers;  // the prepare and the run of each statement before
        std::function<void(const PostgreSQLEngine&)> call;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"ROLLBACK after a read-only query", {idle, in_block, in_block, in_block}, read_only("SELECT 1"),
         "PostgreSQL did not answer ROLLBACK within 300 ms; the connection was closed"},
        {"ROLLBACK after a read-only query failed", {idle, in_block, {"42601", "syntax error at end", 'E'}},
         read_only("SELEC 1"), "ERROR:  syntax error at end"},
        {"DEALLOCATE of a statement whose result changed",
         {idle, {"0A000", "cached plan must not change result type", 'I'}},
         [](const PostgreSQLEngine& e) { e.execute_query("SELECT 1"); },
         "PostgreSQL did not answer DEALLOCATE varnoth_s1 within 300 ms; the connection was closed"},
    };
    for (const Case& c : cases) {
        fakes::QuietPgServer server({true, c.answers, false});
        PostgreSQLEngine engine(quiet_settings(server), quick_give_up());
        auto call = std::async(std::launch::async, [&] { return error_of([&] { c.call(engine); }); });
        ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.label;
        EXPECT_EQ(call.get(), c.error) << c.label;
        EXPECT_TRUE(eventually([&] { return server.sessions_closed() == server.sessions(); })) << c.label;
    }
}

// A server that holds every cancel request open, as one that went quiet does: libpq's request
// then never returns, so at most kMaxWaitingCancels of them wait in the process, and a statement
// cancelled past that has its connection given up with no request sent. They end with the server.
TEST(QuietPostgres, CancelRequestsAQuietServerHoldsAreBounded) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(eventually([] { return pg_cancel_requests_out() == 0; })) << round;
        fakes::QuietPgServer server({true, {}, true});
        PostgreSQLEngine engine(quiet_settings(server), quick_give_up());
        for (size_t i = 0; i < kMaxWaitingCancels + 2; ++i) {
            CancelToken token;
            const int before = server.unanswered();
            auto call = std::async(std::launch::async,
                                   [&] { return error_of([&] { engine.execute_query("SELECT 1", token); }); });
            ASSERT_TRUE(eventually([&] { return server.unanswered() > before; })) << i;  // the statement is out
            token.cancel();
            ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready) << i;
            EXPECT_EQ(call.get(), "Query cancelled") << i;
        }
        EXPECT_EQ(server.cancel_requests(), static_cast<int>(kMaxWaitingCancels)) << round;
        EXPECT_EQ(server.cancel_requests_held(), static_cast<int>(kMaxWaitingCancels)) << round;
        EXPECT_TRUE(eventually([&] { return server.sessions_closed() == server.sessions(); })) << round;
    }
}

}  // namespace
}  // namespace varnoth
