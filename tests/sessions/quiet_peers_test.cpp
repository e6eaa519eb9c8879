// Installs whose peer takes the connection and then goes quiet: the schema read ends at its
// deadline with a time-out naming the engine, and the engine installed before stays active.
#include "fakes/mongo_wire_fake.hpp"
#include "fakes/quiet_pg_server.hpp"
#include "fakes/trino_fake.hpp"
#include "session_runtime.hpp"
#include "sessions/schema_read.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace varnoth {
namespace {

using testing::SessionRuntime;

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
    EXPECT_EQ(fake.deletes(), 1u);  // the query is stopped on the coordinator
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

}  // namespace
}  // namespace varnoth
