// Bronze registration from the active engine: the embedded engine over a folder, the real
// PostgreSQL, a failing schema read and the collision with another layer's dataset.
#include "catalog/catalog_fixture.hpp"
#include "memory/identity_store.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/postgres_engine.hpp"
#include "query_engine/pg_test_server.hpp"
#include "sessions/analytical_session.hpp"
#include "query_engine_embedded/embedded_fixtures.hpp"

#include <libpq-fe.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

namespace varnoth::testing {
namespace {

// Its listing throws, yet `use` can still install it; the failure surfaces only when a
// registration asks for the tables.
class SchemaFailsEngine final : public QueryEngine {
public:
    QueryResult execute_query(std::string_view, const CancelToken&) const override { return {}; }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override {
        throw Error("relation catalog is gone");
    }
    std::string_view engine_kind() const override { return "postgresql"; }
};

// A PostgreSQL engine in name only, listing one table.
class OneTableEngine final : public QueryEngine {
public:
    explicit OneTableEngine(std::string table) : table_(std::move(table)) {}
    QueryResult execute_query(std::string_view, const CancelToken&) const override { return {}; }
    // The table has no columns; the registration tests look only at its name and the URI made from
    // it.
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override {
        return SchemaInfo{{TableInfo{table_, {}}}, {}};
    }
    std::string_view engine_kind() const override { return "postgresql"; }

private:
    std::string table_;
};

// Lists one table, after running `during` (an install while the tables are read).
class InstallsWhileReadEngine final : public QueryEngine {
public:
    // The callback runs on every listing, including the one made by the install itself, so callers
    // guard it with a flag that lets it act once.
    explicit InstallsWhileReadEngine(std::function<void()> during) : during_(std::move(during)) {}
    QueryResult execute_query(std::string_view, const CancelToken&) const override { return {}; }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override {
        // Runs before the list is returned, so the caller receives `read_before` from an engine
        // that may already have been replaced.
        during_();
        return SchemaInfo{{TableInfo{"read_before", {}}}, {}};
    }
    std::string_view engine_kind() const override { return "postgresql"; }

private:
    std::function<void()> during_;
};

class BronzeTest : public CatalogTest {
protected:
    // Drops the slot's engine before the base fixture takes the rest down. The base version must
    // be called by hand, since an override replaces it.
    void TearDown() override {
        runtime_->app->active_engine->set(nullptr);
        CatalogTest::TearDown();
    }
    // Installs `engine` as an activation of `profile_key` in `workspace` (the active one when
    // empty) does, or as a configure command does without a key.
    void use(EngineRef engine, const std::optional<std::string>& profile_key = std::nullopt,
             std::string workspace = "") {
        // Looked up at the time of the call, so a test that has switched workspaces gets the new
        // one unless it names another.
        if (workspace.empty()) workspace = kb_->get_active_workspace_id();
        std::optional<ActiveProfile> profile;
        if (profile_key) profile = ActiveProfile{*profile_key, *profile_key, workspace};
        install_engine(*runtime_->app, std::move(engine), profile);
    }
    // Stores only host and database, the two settings that the sink URIs are made from.
    void pg_profile(const std::string& workspace, const std::string& key, const std::string& host) {
        Json config = {{"host", host}, {"database", "shop"}};
        kb_->upsert_connection_profile(workspace, key, "PG", "postgresql", config.dump(), false);
    }
    // Gives null when nothing was registered, so a comparison fails with a readable mismatch
    // instead of indexing an empty array. It looks at the first entry only, which suits engines
    // that list one table.
    Json sink_of(const Json& report) { return report["registered"].empty() ? Json() : report["registered"][0]["sink_uri"]; }
};

TEST_F(BronzeTest, SinkUrisTakeTheProfileOfTheEngineInstalledOrNone) {
    const std::string home = kb_->get_active_workspace_id();
    exec("INSERT INTO workspaces (workspace_id, name) VALUES ('w2', 'two')");
    // The same key in two workspaces with different hosts: the host in a sink URI then tells which
    // of the two profiles was used.
    pg_profile(home, "pg-main", "main.example");
    pg_profile("w2", "pg-main", "other.example");
    int n = 0;
    // Each install lists a new table, t1 to t4. A repeated name would count as already present and
    // leave `registered` empty, with no URI to check.
    const auto fresh = [&] { return std::make_shared<OneTableEngine>("t" + std::to_string(++n)); };

    use(fresh(), "pg-main");
    Json activated = ok("auto_register_bronze_from_active_engine");
    EXPECT_EQ(activated["profile_key"], "pg-main");
    EXPECT_EQ(sink_of(activated), "postgres://main.example/shop/t1");

    // A quick Connect installs its engine by a configure command; the session keeps the key.
    use(fresh());
    // The session must still name `pg-main` here; otherwise the null key below would not show that
    // registration goes by the install rather than by the session.
    ASSERT_EQ(ok("get_analytical_session")["activeProfileKey"], "pg-main");
    Json configured = ok("auto_register_bronze_from_active_engine");
    EXPECT_EQ(configured["profile_key"], nullptr);
    // With no profile to read, host and database fall back to `localhost` and `postgres`.
    EXPECT_EQ(sink_of(configured), "postgres://localhost/postgres/t2");

    // Keys are unique only within a workspace: the activation's own workspace names the profile.
    use(fresh(), "pg-main", home);
    // The switch comes after the install. Looking the key up in the now active workspace would
    // give other.example.
    ok("switch_workspace", {{"workspaceId", "w2"}});
    EXPECT_EQ(sink_of(ok("auto_register_bronze_from_active_engine")), "postgres://main.example/shop/t3");

    // The schema reveal of an install registers that install's tables, or none.
    const std::uint64_t revealed = ok("get_analytical_session")["epoch"];
    // This install raises the epoch by one, so a request that carries `revealed` is now one
    // behind.
    use(fresh());
    EXPECT_EQ(error("auto_register_bronze_from_active_engine", {{"clientSessionEpoch", revealed}}),
              "Stale analytical session (client epoch " + std::to_string(revealed) + ", current " +
                  std::to_string(revealed + 1) + "). Reconnect or refresh the data source.");
    // The refusal comes before any write: t4 has no dataset until the request with the current
    // epoch registers it.
    EXPECT_FALSE(memory::get_catalog_dataset(*kb_, "ds_t4"));
    EXPECT_EQ(sink_of(ok("auto_register_bronze_from_active_engine", {{"clientSessionEpoch", revealed + 1}})),
              "postgres://localhost/postgres/t4");
}

TEST_F(BronzeTest, AnInstallWhileTheTablesAreReadRegistersNothing) {
    // The slot changes first and the session's epoch only once the new engine is described, so
    // each is enough to refuse.
    for (const bool described : {false, true}) {
        SCOPED_TRACE(described ? "session described" : "slot only");
        bool armed = false;  // not while the install itself describes the engine
        // The swap happens inside the command's own listing, after the command has started with
        // the old engine. `use` changes both slot and epoch; setting the slot directly leaves the
        // epoch as it was.
        use(std::make_shared<InstallsWhileReadEngine>([this, described, &armed] {
            // `exchange` reads the flag and clears it in one step, so a further listing of this
            // engine does not start a second swap.
            if (!std::exchange(armed, false)) return;
            if (described) use(std::make_shared<OneTableEngine>("other"));
            else runtime_->app->active_engine->set(std::make_shared<OneTableEngine>("other"));
        }));
        // Armed only after `use` has returned, because the install lists the tables too and would
        // otherwise set off the swap itself.
        armed = true;
        const std::uint64_t epoch = ok("get_analytical_session")["epoch"];
        // `rfind(text, 0)` can match only at the start, so this is a prefix test. The current
        // epoch that follows in the message is left out of the comparison.
        EXPECT_EQ(error("auto_register_bronze_from_active_engine", {{"clientSessionEpoch", epoch}}).rfind("Stale analytical session (client epoch " + std::to_string(epoch), 0), 0u);
        EXPECT_FALSE(memory::get_catalog_dataset(*kb_, "ds_read_before"));
    }
}

// An install's engine is in the slot while its own listing still holds the epoch back: a request
// with that epoch is for the engine before it, and registers neither's tables.
TEST_F(BronzeTest, ARequestWhileAnInstallListsItsTablesRegistersNothing) {
    use(std::make_shared<OneTableEngine>("before"));
    const std::uint64_t epoch = ok("get_analytical_session")["epoch"];
    // `entered` tells the test that the install is inside its listing; `release` keeps it there
    // until the request has been answered.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    auto next = std::make_shared<InstallsWhileReadEngine>([&] {
        // Only the first listing blocks. A later one returns at once, so a request that listed
        // this engine could not hang, and `entered` is not set twice, which would throw.
        if (!std::exchange(first, false)) return;
        entered.set_value();
        released.wait();
    });
    std::thread installing([&] { use(next); });
    // Waiting here puts the request after the start of the listing; without it the request could
    // run before the install had begun.
    entered.get_future().wait();
    // A plain expectation, not an assertion: a failure must not leave the test early, since
    // destroying a thread that has not been joined ends the process.
    EXPECT_EQ(error("auto_register_bronze_from_active_engine", {{"clientSessionEpoch", epoch}})
                  .rfind("Stale analytical session (client epoch " + std::to_string(epoch), 0),
              0u);
    // Must come before the join, or the installing thread would wait for ever.
    release.set_value();
    installing.join();
    EXPECT_FALSE(memory::get_catalog_dataset(*kb_, "ds_read_before"));
    EXPECT_FALSE(memory::get_catalog_dataset(*kb_, "ds_before"));
}

TEST_F(BronzeTest, RegistersEachFileTableOnceAndReportsOtherLayersIds) {
    TempFolder folder;
    // This file and the parquet one below have different names but fold to the same dataset id,
    // `ds_sales_2024_eu`: lower case, with each run of other characters turned into one
    // underscore.
    write_text(folder / "Sales 2024 (EU).csv", "id,amount\n1,10\n");
    bare_duckdb("COPY (SELECT 1 AS id) TO '" + (folder / "sales_2024_eu.parquet").string() + "' (FORMAT parquet)");
    write_text(folder / "orders.csv", "id\n1\n");
    // Takes the id that orders.csv would get, in another layer.
    add_dataset("ds_orders", "silver");
    auto engine = std::make_shared<LocalFileEngine>(folder.path());
    // The files become tables here, before the install, so that the engine has something to list.
    engine->discover_and_load_files();
    use(engine);

    // The embedded engine names its tables in lower case.
    Json report = ok("auto_register_bronze_from_active_engine");
    EXPECT_EQ(report["registered"], Json::parse(R"J([{"dataset_id":"ds_sales_2024_eu","name":"sales 2024 (eu)",
        "sink_uri":"local_filesystem://sales 2024 (eu)"}])J")) << report.dump();
    // The second sales file finds the dataset that the first one made in this same run.
    EXPECT_EQ(report["already_present"], 1);
    EXPECT_EQ(report["errors"], Json::parse(R"(["orders: dataset id ds_orders already exists in layer silver"])"));
    EXPECT_EQ(report["profile_key"], nullptr);
    EXPECT_EQ(report["engine_kind"], "local_filesystem");
    // The collision is reported without moving the existing dataset to bronze.
    EXPECT_EQ(memory::get_catalog_dataset(*kb_, "ds_orders")->layer, "silver");

    Json again = ok("auto_register_bronze_from_active_engine");
    EXPECT_EQ(again["registered"], Json::array());
    // Now both sales files find their dataset. The silver `ds_orders` is not counted as present,
    // or this would be 3.
    EXPECT_EQ(again["already_present"], 2);
}

TEST_F(BronzeTest, SchemaFailureAndMissingKnowledgeBase) {
    use(std::make_shared<SchemaFailsEngine>());
    EXPECT_EQ(error("auto_register_bronze_from_active_engine"), "schema introspection failed: relation catalog is gone");
    TempFolder folder;
    // A working engine goes in first, because a missing engine is reported before a missing
    // knowledge base.
    use(std::make_shared<LocalFileEngine>(folder.path()));
    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("auto_register_bronze_from_active_engine"), "Knowledge base not initialized");
}

TEST_F(BronzeTest, PostgreSqlTablesTakeTheActiveProfilesHostAndDatabase) {
    // Without settings the test is skipped, or fails where the services are required, so that a
    // run meant to cover PostgreSQL cannot pass without it.
    const auto settings = pg_test_settings();
    if (!settings) {
        if (services_required()) FAIL() << "VARNOTH_TEST_PG_* not set";
        GTEST_SKIP() << "VARNOTH_TEST_PG_* not set";
    }
    // The process id keeps runs on a shared server apart. Capitals and spaces make the name need
    // quotes in SQL, and show that the dataset id is folded while the sink URI keeps the name as
    // it is.
    const std::string table = "Bronze Orders " + std::to_string(getpid());
    PGconn* con = PQconnectdb(pg_conninfo(*settings).c_str());
    ASSERT_EQ(PQstatus(con), CONNECTION_OK) << PQerrorMessage(con);
    // The caller owns the result of `PQexec`, so it is freed at once.
    auto exec_pg = [&](const std::string& sql) { PQclear(PQexec(con, sql.c_str())); };
    exec_pg("CREATE TABLE public.\"" + table + "\" (id int)");

    const std::string workspace = kb_->get_active_workspace_id();
    Json config = {{"host", settings->host}, {"database", settings->database}};
    // Stored before the install, which carries only the key; host and database are read from this
    // profile.
    kb_->upsert_connection_profile(workspace, "pg-main", "PG", "postgresql", config.dump(), false);
    use(std::make_shared<PostgreSQLEngine>(*settings), "pg-main");

    Json report = ok("auto_register_bronze_from_active_engine");
    exec_pg("DROP TABLE public.\"" + table + "\"");
    PQfinish(con);
    EXPECT_EQ(report["profile_key"], "pg-main");
    EXPECT_EQ(report["engine_kind"], "postgresql");
    const std::string id = "ds_bronze_orders_" + std::to_string(getpid());
    Json mine;
    // The server may hold other tables, so the test picks out its own. If none matches, `mine`
    // stays null and the check below prints the whole report.
    for (const Json& r : report["registered"])
        if (r["dataset_id"] == id) mine = r;
    EXPECT_EQ(mine["sink_uri"], "postgres://" + settings->host + "/" + settings->database + "/" + table)
        << report.dump();
    EXPECT_EQ(memory::get_catalog_dataset(*kb_, id)->layer, "bronze");
}

TEST_F(BronzeTest, AConfiguredServersTablesTakeTheHostAndDatabaseItWasConfiguredWith) {
    VARNOTH_TEST_PG_OR_SKIP(settings);
    const std::string table = "configured_" + std::to_string(getpid());
    PGconn* con = PQconnectdb(pg_conninfo(*settings).c_str());
    ASSERT_EQ(PQstatus(con), CONNECTION_OK) << PQerrorMessage(con);
    PQclear(PQexec(con, ("CREATE TABLE public." + table + " (id int)").c_str()));

    // The session's last activated profile names another server; a quick Connect with a typed
    // secret installs by a configure command.
    pg_profile(kb_->get_active_workspace_id(), "pg-old", "old.example");
    // Leaves `pg-old` as the last activated profile. Were it used for the next install, the sink
    // URI would name old.example.
    use(std::make_shared<OneTableEngine>("earlier"), "pg-old");
    // Goes through the real command instead of `use`, since the host and database under test are
    // the ones given in these arguments.
    ok("configure_postgres_engine", {{"host", settings->host}, {"port", settings->port}, {"database", settings->database},
                                     {"username", settings->user}, {"password", settings->password}, {"sslMode", "prefer"}});
    Json report = ok("auto_register_bronze_from_active_engine");
    PQclear(PQexec(con, ("DROP TABLE public." + table).c_str()));
    PQfinish(con);
    EXPECT_EQ(report["profile_key"], nullptr);
    Json mine;
    for (const Json& r : report["registered"])
        if (r["name"] == table) mine = r;
    EXPECT_EQ(mine["sink_uri"], "postgres://" + settings->host + "/" + settings->database + "/" + table) << report.dump();
    // The whole report is searched, so the password may not turn up in a URI, a name or an error
    // text either.
    EXPECT_EQ(report.dump().find(settings->password), std::string::npos);
}

}  // namespace
}  // namespace varnoth::testing
