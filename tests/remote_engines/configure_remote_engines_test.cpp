// The configure commands for Trino and MongoDB, called through the dispatcher as the page calls them.
#include "fakes/mongo_wire_fake.hpp"
#include "fakes/trino_fake.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using fakes::TrinoFake;
using testing::SessionRuntime;

const char* kSchemaSql =
    "SELECT table_name, column_name, data_type, is_nullable FROM \"hive\".information_schema.columns "
    "WHERE table_catalog = 'hive' AND table_schema = 'sales' ORDER BY table_name, ordinal_position";

TrinoFake::Json schema_page() {
    return {{"columns", TrinoFake::Json::array({{{"name", "table_name"}}, {{"name", "column_name"}},
                                                {{"name", "data_type"}}, {{"name", "is_nullable"}}})},
            {"data", TrinoFake::Json::array({{"orders", "id", "bigint", "NO"}, {"customers", "id", "bigint", "NO"}})}};
}

TEST(ConfigureTrinoEngine, ConnectsListsTablesAndBecomesActive) {
    TrinoFake fake;
    fake.script(kSchemaSql, {{{"stats", {{"state", "QUEUED"}}}}, schema_page()});
    SessionRuntime rt(false);
    Json args = {{"host", "127.0.0.1"}, {"port", fake.port()}, {"catalog", "hive"}, {"schema", "sales"}};

    EXPECT_EQ(rt.ok("configure_trino_engine", args).dump(), R"(["customers","orders"])");
    Json session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["engineKind"], "trino");
    EXPECT_EQ(session["tableNames"].dump(), R"(["customers","orders"])");
    EXPECT_EQ(fake.requests().front().header("X-Trino-User"), "default");

    // "user" is not the argument's name: still the default user. An empty username stays empty.
    args["user"] = "ana";
    rt.ok("configure_trino_engine", args);
    EXPECT_EQ(fake.requests().back().header("X-Trino-User"), "default");
    args["username"] = "";
    rt.ok("configure_trino_engine", args);
    EXPECT_EQ(fake.requests().back().header("X-Trino-User"), "");
}

TEST(ConfigureTrinoEngine, ChecksTheHostAndNeverShowsThePassword) {
    TrinoFake fake;
    fake.require_basic_auth("ana", "right-password");
    SessionRuntime rt(false);
    Json args = {{"host", "  "}, {"port", fake.port()}, {"catalog", "hive"}, {"schema", "sales"}};
    EXPECT_EQ(rt.error("configure_trino_engine", args), "Host is required");

    args["host"] = "127.0.0.1";
    args["username"] = "ana";
    args["password"] = "wrong-password";
    std::string message = rt.error("configure_trino_engine", args);
    EXPECT_NE(message.find("401 Unauthorized"), std::string::npos) << message;
    EXPECT_EQ(message.find("wrong-password"), std::string::npos);

    // A remote host over plain HTTP is refused before anything is sent.
    args["host"] = "http://trino.example.com";
    EXPECT_NE(rt.error("configure_trino_engine", args).find("plain HTTP"), std::string::npos);
}

TEST(ConfigureMongodbEngine, ConnectsThroughTheDriverAndChecksTheUri) {
    fakes::MongoWireFake fake;
    fake.insert("shop", "users", R"({"_id": 1, "name": "Ada"})");
    fake.insert("shop", "orders", R"({"_id": 1, "total": 3})");
    SessionRuntime rt(false);

    EXPECT_EQ(rt.ok("configure_mongodb_engine", {{"connectionUri", fake.uri()}, {"database", "shop"}}).dump(),
              R"(["orders","users"])");
    EXPECT_EQ(rt.ok("get_analytical_session")["engineKind"], "mongodb");

    EXPECT_EQ(rt.error("configure_mongodb_engine", {{"connectionUri", " "}, {"database", "shop"}}),
              "Connection URI is required");
    EXPECT_EQ(rt.error("configure_mongodb_engine", {{"connectionUri", "postgres://x"}, {"database", "shop"}}),
              "Connection URI must start with mongodb:// or mongodb+srv://");
    std::string unreachable = rt.error(
        "configure_mongodb_engine",
        {{"connectionUri", "mongodb://ana:hunter2@127.0.0.1:1/?serverSelectionTimeoutMS=300"}, {"database", "shop"}});
    EXPECT_EQ(unreachable.find("hunter2"), std::string::npos) << unreachable;
    EXPECT_EQ(rt.ok("get_analytical_session")["engineKind"], "mongodb");  // a failure changes nothing
}

}  // namespace
}  // namespace varnoth
