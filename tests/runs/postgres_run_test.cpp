// A SQL pipeline on the real PostgreSQL as the active engine: its steps, on one held connection,
// write a table that reads back as expected, and a cancel stops a pg_sleep step. Skips without a test server.
#include "query_engine/engine.hpp"
#include "query_engine/pg_test_server.hpp"
#include "run_fixture.hpp"

#include <random>
#include <thread>
#include <unistd.h>

namespace varnoth::testing {
namespace {

class PostgresRun : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        auto pg = pg_test_settings();
        if (!pg) {
            if (services_required()) FAIL() << "VARNOTH_TEST_PG_* is not set";
            GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";
        }
        ok("configure_postgres_engine", {{"host", pg->host}, {"port", pg->port}, {"database", pg->database},
                                         {"username", pg->user}, {"password", pg->password}, {"sslMode", "prefer"}});
        std::random_device random;
        prefix = "runs" + std::to_string(getpid()) + "_" + std::to_string(random() % 100000) + "_";
    }
    void TearDown() override {
        if (auto engine = runtime_->app->active_engine->get()) {
            for (auto name : {"src", "out"}) {
                try {
                    engine->execute_query("DROP TABLE IF EXISTS " + prefix + name);
                } catch (const std::exception&) {
                }
            }
        }
        runtime_->app->active_engine->set(nullptr);
        RunTest::TearDown();
    }
    std::string prefix;
};

// The first step's temporary table lives only on its own connection: the run holds one.
TEST_F(PostgresRun, StepsWriteATableOnOneConnection) {
    const Json nodes = Json::array(
        {{{"id", "src"}, {"sql", "CREATE TEMP TABLE " + prefix + "src AS SELECT g AS id FROM generate_series(1, 10) g"}},
         {{"id", "out"},
          {"sql", "CREATE TABLE " + prefix + "out AS SELECT id, id * 2 AS v FROM " + prefix + "src WHERE id > 7"}}});
    save("p1", {{"version", 2}, {"nodes", nodes}, {"edges", Json::array({{{"from", "src"}, {"to", "out"}}})}});
    const Json outcome = submit("p1");
    ASSERT_EQ(outcome["status"], "succeeded") << Json(messages(outcome["run_id"])).dump();
    EXPECT_EQ(messages(outcome["run_id"])[1], "Local execution starting (postgresql)");
    const QueryResult rows =
        runtime_->app->active_engine->get()->execute_query("SELECT id, v FROM " + prefix + "out ORDER BY id");
    EXPECT_EQ(rows.to_json()["rows"], Json::parse("[[8,16],[9,18],[10,20]]"));
}

TEST_F(PostgresRun, CancelStopsASleepingStep) {
    save("p1", spec_of(Json::array({{{"id", "nap"}, {"sql", "SELECT pg_sleep(120)"}}})));
    const std::string run_id = submit_and_cancel_at("p1", "Step nap: executing");
    EXPECT_EQ(messages(run_id).back(), "Step nap: stopped by cancel");
}

// The engine is configured with a password, so it is wrapped to keep it out of errors; the run's
// data-quality queries still run in a read-only transaction on the server: a rule that would
// advance a sequence is refused there, the sequence stays where it was, and the block rule whose
// test could not run keeps the run from publishing.
TEST_F(PostgresRun, QualityRulesRunReadOnlyOnTheServer) {
    const auto engine = runtime_->app->active_engine->get();
    engine->execute_query("CREATE SEQUENCE " + prefix + "seq");
    ok("upsert_dq_rule", {{"ruleId", "advances"}, {"name", "n"}, {"severity", "block"},
                          {"ruleJson", "select count(*) from {{data_sql}} d where nextval('" + prefix + "seq') < 0"}});
    save("p1", spec_of(Json::array({{{"id", "src"}, {"sql", "SELECT 1 AS x"}}})));
    const Json outcome = submit("p1");
    const auto lines = messages(outcome["run_id"]);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "DQ rule advances could not be tested: ERROR:  cannot execute nextval() in a read-only "
                        "transaction"),
              lines.end())
        << Json(lines).dump();
    EXPECT_EQ(lines.back(), "Run failed");
    EXPECT_EQ(engine->execute_query("SELECT is_called FROM " + prefix + "seq").rows.at(0).at(0), false);
    engine->execute_query("DROP SEQUENCE " + prefix + "seq");
}

}  // namespace
}  // namespace varnoth::testing
