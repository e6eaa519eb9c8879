// An approved SQL patch on real engines: the embedded engine refuses writes; PostgreSQL applies
// the change exactly once, even when its approval is not recorded (skipped without the test
// server, failed with VARNOTH_REQUIRE_SERVICES=1).
#include "query_engine/engine.hpp"
#include "query_engine/pg_test_server.hpp"
#include "proposals_fixture.hpp"

#include <fstream>

namespace varnoth::testing {
namespace {

using SqlPatchEngines = ProposalsTest;

Json decision(std::int64_t id) { return SqlPatchEngines::approval(id); }

TEST_F(SqlPatchEngines, TheEmbeddedEngineRefusesAWritingPatchAndItStaysPending) {
    TempDir folder;
    std::ofstream(folder / "orders.csv") << "id\n1\n";
    ok("configure_local_engine", {{"path", folder.path().string()}});
    // CREATE TABLE AS writes even though it contains a SELECT, so this patch has to be refused as
    // a write.
    const std::int64_t id = enqueue("w", "sql_patch", R"({"sql":"CREATE TABLE patched AS SELECT 1 AS x"})")["proposalId"];
    EXPECT_EQ(error("decide_unified_proposal", decision(id)).rfind("sql_patch execution failed: ", 0), 0u);
    EXPECT_EQ(ok("list_unified_proposals")[0]["status"], "pending");
    // The refusal must leave nothing under applied_patches either; a pending status alone would
    // not show that.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts WHERE scope = 'applied_patches'"), 0);
}

TEST_F(SqlPatchEngines, PostgresAppliesThePatchOnceAndKeepsAFailingOnePending) {
    auto pg = pg_test_settings();
    if (!pg) {
        if (services_required()) FAIL() << "VARNOTH_TEST_PG_* is not set";
        GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";
    }
    ok("configure_postgres_engine", {{"host", pg->host}, {"port", pg->port}, {"database", pg->database},
                                     {"username", pg->user}, {"password", pg->password}, {"sslMode", "prefer"}});
    auto engine = runtime_->app->active_engine->get();
    ASSERT_TRUE(engine);
    // The process id keeps two test processes on one machine from sharing a table when both use
    // the same server.
    const std::string table = "patch_target_" + std::to_string(::getpid());
    engine->execute_query("CREATE TABLE " + table + " (x int)");
    // Reads the count straight from the engine, past the proposal store. A result row is an array
    // of cells, so a count of one dumps as "[1]".
    auto rows = [&] {
        return engine->execute_query("SELECT count(*) AS n FROM " + table).to_json()["rows"][0].dump();
    };

    const std::int64_t id =
        enqueue("pg", "sql_patch", Json{{"patch", {{"sql", "INSERT INTO " + table + " VALUES (1)"}}}}.dump())["proposalId"];
    EXPECT_EQ(ok("decide_unified_proposal", decision(id))["status"], "approved");
    EXPECT_EQ(rows(), "[1]");
    // The second decision on an approved proposal is refused before any SQL runs, which the
    // unchanged count below confirms.
    EXPECT_EQ(error("decide_unified_proposal", decision(id)), "proposal_not_pending_or_missing");
    EXPECT_EQ(rows(), "[1]");

    // An insert that ran but whose approval was not recorded is not inserted again.
    const std::int64_t lost =
        enqueue("pg-lost", "sql_patch", Json{{"sql", "INSERT INTO " + table + " VALUES (2)"}}.dump())["proposalId"];
    // Makes the store's status update fail after PostgreSQL has already run the insert, so the row
    // exists while the proposal is not recorded as approved.
    abort_on("UPDATE", "unified_proposals");
    EXPECT_EQ(error("decide_unified_proposal", decision(lost)), "forced failure");
    exec("DROP TRIGGER test_abort_unified_proposals");
    // With the trigger gone, nothing in the store blocks the approval any more. Only knowledge of
    // the earlier attempt can stop a second insert, so the count is 2: one row from the first
    // patch and one from this one.
    EXPECT_EQ(error("decide_unified_proposal", decision(lost)).rfind("sql_patch_may_have_run: ", 0), 0u);
    EXPECT_EQ(rows(), "[2]");

    // The target table was never created, so the server itself rejects the insert. This failure is
    // known to have changed nothing and is reported as an execution failure, unlike the "may have
    // run" case above.
    const std::int64_t failing =
        enqueue("pg-fail", "sql_patch", Json{{"sql", "INSERT INTO " + table + "_missing VALUES (1)"}}.dump())["proposalId"];
    EXPECT_EQ(error("decide_unified_proposal", decision(failing)).rfind("sql_patch execution failed: ", 0), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals WHERE status = 'pending' AND proposal_id = " +
                    std::to_string(failing)),
              1);
    // The server outlives the test, so the table has to be dropped explicitly.
    engine->execute_query("DROP TABLE " + table);
}

}  // namespace
}  // namespace varnoth::testing
