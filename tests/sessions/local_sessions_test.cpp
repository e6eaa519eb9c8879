// The local-folder engine through the commands: configure, activate a saved profile, and a
// time-out that really interrupts DuckDB.
#include "memory/temp_dir.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace varnoth {
namespace {

using testing::SessionRuntime;

class LocalSessions : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder / "orders.csv") << "id,amount\n1,10\n2,20\n3,30\n";
        std::ofstream(folder / "people.csv") << "name\nana\n";
    }
    void TearDown() override { unsetenv("VARNOTH_QUERY_TIMEOUT_MS"); }

    testing::TempDir folder;
    SessionRuntime rt;
};

TEST_F(LocalSessions, ConfigureAFolderAndQueryItAsThePageDoes) {
    Json tables = rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    std::vector<std::string> names = tables.get<std::vector<std::string>>();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"orders", "people"}));
    Json session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["engineKind"], "local_filesystem");
    EXPECT_EQ(session["epoch"], 1);
    EXPECT_EQ(rt.ok("probe_connector_capabilities")["capabilities"]["provider"], "local_filesystem");

    std::string id = rt.ok("submit_query_execution_job",
                           {{"sql", "select max(amount) as top from orders"}, {"clientSessionEpoch", 1}})["job_id"];
    Json view = rt.poll(id);
    ASSERT_EQ(view["status"], "completed") << view.dump();
    EXPECT_EQ(view["result"]["rows"], Json::parse("[[30]]"));

    // A failed configure keeps the previous engine and epoch.
    std::string missing = rt.error("configure_local_engine", {{"path", (folder / "nope").string()}});
    EXPECT_FALSE(missing.empty());
    EXPECT_EQ(rt.ok("get_analytical_session")["epoch"], 1);
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from people"}})["rows"], Json::parse("[[1]]"));
}

TEST_F(LocalSessions, ASavedLocalProfileActivates) {
    rt.save_profile("files", "local", {{"path", folder.path().string()}}, std::nullopt, "Files");
    Json result = rt.ok("activate_profile", {{"profileKey", "files"}});
    EXPECT_EQ(result["engineKind"], "local");
    EXPECT_EQ(result["tables"].size(), 2u);
    EXPECT_EQ(rt.ok("get_analytical_session")["engineKind"], "local_filesystem");
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select max(id) from orders"}, {"profileKey", "files"}})["rows"],
              Json::parse("[[3]]"));
}

TEST_F(LocalSessions, ATimeOutInterruptsALongDuckDbQuery) {
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "200", 1);
    auto start = std::chrono::steady_clock::now();
    // A million squared pairs: minutes of work on any machine, so the bound, most of it slack for
    // a loaded machine, still shows the time-out stopped it.
    std::string id =
        rt.ok("submit_query_execution_job",
              {{"sql", "select count(*) from range(1000000) a, range(1000000) b where a.range + b.range = 7"}})["job_id"];
    Json view = rt.poll(id);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(view["status"], "failed") << view.dump();
    EXPECT_EQ(view["error_info"]["code"], "query_timeout");
    unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from orders"}})["rows"], Json::parse("[[3]]"));
}

// DuckDB cannot be interrupted while it binds a query (a select of 80,000 columns takes seconds)
// and takes a moment to stop a scan: the time-out still answers at its time, each cut query ending
// by itself with its own connection, and the engine answers the next query.
TEST_F(LocalSessions, ATimeOutAnswersAtItsTimeWhileDuckDbIsStillBindingOrScanning) {
    // As wide as a mounted CSV may be: binding a query of it takes seconds.
    {
        std::ofstream csv(folder / "wide.csv");
        for (int i = 0; i < 20000; ++i) csv << (i ? ",c" : "c") << i;
        for (int row = 0; row < 100; ++row) {
            csv << '\n';
            for (int i = 0; i < 20000; ++i) csv << (i ? "," : "") << (row + i) % 10;
        }
    }
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    std::string wide = "SELECT * FROM (SELECT 0 AS c0";
    for (int i = 1; i < 80000; ++i) wide += ", " + std::to_string(i) + " AS c" + std::to_string(i);
    wide += ") t";
    std::string scan = "SELECT count(*) FROM range(1000000) a, range(1000000) b WHERE a.range + b.range = 7";
    std::string file = "SELECT * FROM wide";
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "200", 1);
    for (const std::string* sql : {&wide, &scan, &file, &wide, &scan, &file}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rt.error("execute_query", {{"sql", *sql}}),
                  "query_timeout: Query timed out after 200ms. Refine the query or increase timeout.");
        // Within a second of its time, however long the engine still takes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    }
    unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "select count(*) from orders"}})["rows"], Json::parse("[[3]]"));
    // The cut queries hold the engine until they have ended; the test waits for them.
    const EngineRef engine = rt.app().active_engine->get();
    for (int i = 0; i < 6000 && engine.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(engine.use_count(), 2) << "cut queries still running after a minute";
}

}  // namespace
}  // namespace varnoth
