// Data quality on real engines end to end: drift between schema texts that get_schema_info gives
// before and after the tables change (embedded engine and PostgreSQL), and on PostgreSQL a
// sleeping view stopped by the time-out, monitors run again and again, and accepted suggestions
// evaluated against clean and planted rows. The PostgreSQL cases skip without a test server.
#include "memory/dq_rule_store.hpp"
#include "memory/quality_store.hpp"
#include "pipeline/dq_evaluation.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/pg_test_server.hpp"
#include "session_runtime.hpp"
#include "suggestion_fixture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>

namespace varnoth {
namespace {

using testing::SessionRuntime;

// column -> "kind" or "kind: suggestion", for every drift of the report.
std::map<std::string, std::string> drift_by_column(const Json& report) {
    std::map<std::string, std::string> out;
    for (const Json& d : report["drifts"])
        out[d["column"]] = d["kind"].get<std::string>() +
                           (d["suggestion"].is_string() ? ": " + d["suggestion"].get<std::string>() : "");
    return out;
}

// Both engines move orders(id, total int, cust_id int, note text) to
// orders(id, total text, customer_id int, region text).
const std::map<std::string, std::string> kExpectedDrift = {
    {"total", "type_changed"},
    {"customer_id", "added_column"},
    {"region", "added_column"},
    {"cust_id", "dropped_column: may have been renamed to 'customer_id'"},
    {"note", "dropped_column"},
};

TEST(RealEngineDrift, EmbeddedEngineSchemaTextBeforeAndAfter) {
    testing::TempDir folder;
    SessionRuntime rt;
    std::ofstream(folder / "orders.csv") << "id,total,cust_id,note\n1,10,5,hello\n";
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    rt.ok("snapshot_schema", {{"profileKey", "files"}, {"schemaJson", rt.ok("get_schema_info").dump()}});

    std::ofstream(folder / "orders.csv") << "id,total,customer_id,region\n1,abc,5,north\n";
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    Json report = rt.ok("detect_schema_drift", {{"profileKey", "files"}, {"currentSchemaJson", rt.ok("get_schema_info").dump()}});
    EXPECT_TRUE(report["has_breaking_changes"].get<bool>());
    EXPECT_EQ(drift_by_column(report), kExpectedDrift) << report.dump();
}

// The sample runs on the folder engine, so its names are quoted as that engine reads them, whatever
// engine the schema text names (a stale text, another source's): quoted for BigQuery, with
// backslash escapes inside backticks, a name would be read by DuckDB as other SQL.
TEST(RealEngineProfile, NamesAreQuotedForTheEngineThatRunsTheSample) {
    testing::TempDir folder;
    SessionRuntime rt;
    std::ofstream(folder / "orders.csv") << "id,note\n1,hello\n2,\n";
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    Json schema = rt.ok("get_schema_info");
    for (const char* named : {"bigquery", "postgresql", "mongodb"}) {
        schema["engine_kind"] = named;
        Json profile = Json::parse(rt.ok("profile_data_source", {{"schemaJson", schema.dump()}}).get<std::string>());
        EXPECT_EQ(profile["engine_kind"], named) << "the text's kind is recorded as given";
        for (const Json& note : profile["notes"])
            EXPECT_EQ(note.get<std::string>().find("Profiling failed"), std::string::npos) << named << ": " << note;
        ASSERT_EQ(profile["tables"].size(), 1u) << named;
        EXPECT_EQ(profile["tables"][0]["columns"][0]["distinct_estimate"], 2) << named << ": " << profile.dump();
    }
}

class PostgresQuality : public ::testing::Test {
protected:
    void SetUp() override {
        auto pg = testing::pg_test_settings();
        if (!pg) {
            if (testing::services_required()) FAIL() << "VARNOTH_TEST_PG_* is not set";
            GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";
        }
        rt.ok("configure_postgres_engine", {{"host", pg->host}, {"port", pg->port}, {"database", pg->database},
                                            {"username", pg->user}, {"password", pg->password}, {"sslMode", "prefer"}});
        std::random_device random;
        prefix = "dq" + std::to_string(getpid()) + "_" + std::to_string(random() % 100000) + "_";
    }
    void TearDown() override {
        unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
        for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
            try {
                sql("DROP " + *it + " CASCADE");
            } catch (const std::exception&) {
            }
        }
    }

    QueryResult sql(const std::string& text) { return rt.app().active_engine->get()->execute_query(text); }
    // Creates a table or view of this test (dropped at the end); returns its name.
    std::string create(const std::string& kind, const std::string& base, const std::string& body) {
        const std::string name = prefix + base;
        sql("CREATE " + kind + " " + name + " " + body);
        dropped.push_back(kind + " IF EXISTS " + name);
        return name;
    }
    // The server's schema text, narrowed to this test's tables: other tests share the database.
    std::string own_schema() {
        Json schema = rt.ok("get_schema_info");
        Json kept = Json::array();
        for (const Json& t : schema["tables"])
            if (t["name"].get<std::string>().starts_with(prefix)) kept.push_back(t);
        schema["tables"] = kept;
        return schema.dump();
    }
    // The items rows of the CSV fixture, and the same with the planted rows: their table names.
    std::pair<std::string, std::string> create_items() {
        const std::string columns = "(id integer, amount double precision, owner text, email text)";
        const std::string clean = create("TABLE", "items", columns);
        sql("INSERT INTO " + clean + " VALUES (1, 10, 'O''Brien', 'a@example.com'), (2, NULL, 'Ann', 'b@example.org'), "
            "(3, 110, NULL, 'c@example.net')");
        const std::string bad = create("TABLE", "items_bad", "AS SELECT * FROM " + clean);
        sql("INSERT INTO " + bad + " VALUES (1, 500, 'Bob', 'not-an-email'), (NULL, 50, 'Ann', 'd@example.com')");
        return {clean, bad};
    }
    std::map<std::string, int64_t> evaluate(const std::string& run, const std::string& sql) {
        return testing::evaluate_rules(rt, run, sql);
    }

    SessionRuntime rt;
    std::string prefix;
    std::vector<std::string> dropped;
};

TEST_F(PostgresQuality, DriftFromTheServersSchemaText) {
    const std::string orders = create("TABLE", "orders", "(id integer, total integer, cust_id integer, note text)");
    rt.ok("snapshot_schema", {{"profileKey", "pg"}, {"schemaJson", own_schema()}});
    sql("ALTER TABLE " + orders + " ADD COLUMN region text");
    sql("ALTER TABLE " + orders + " DROP COLUMN note");
    sql("ALTER TABLE " + orders + " RENAME COLUMN cust_id TO customer_id");
    sql("ALTER TABLE " + orders + " ALTER COLUMN total TYPE text");
    Json report = rt.ok("detect_schema_drift", {{"profileKey", "pg"}, {"currentSchemaJson", own_schema()}});
    EXPECT_TRUE(report["has_breaking_changes"].get<bool>());
    EXPECT_EQ(drift_by_column(report), kExpectedDrift) << report.dump();
}

TEST_F(PostgresQuality, ASleepingViewIsStoppedByTheTimeOutWhileTheRunGoesOn) {
    const std::string slow = create("VIEW", "slow", "AS SELECT pg_sleep(60)::text AS s");
    const std::string fast = create("TABLE", "fast", "AS SELECT g AS n FROM generate_series(1, 5) g");
    const std::string schema = Json{{"engine_kind", "postgresql"},
                                    {"tables",
                                     {{{"name", slow}, {"columns", {{{"name", "s"}, {"data_type", "text"}, {"nullable", true}}}}},
                                      {{"name", fast},
                                       {"columns", {{{"name", "n"}, {"data_type", "integer"}, {"nullable", true}}}}}}}}
                                   .dump();
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "1000", 1);
    const auto started = std::chrono::steady_clock::now();
    auto run = std::async(std::launch::async, [&] { return rt.ok("profile_data_source", {{"schemaJson", schema}}); });
    // Another command answers while the profile waits on the server.
    EXPECT_TRUE(rt.ok("get_data_profile", {{"schemaJson", schema}}).is_null());
    Json profile = Json::parse(run.get().get<std::string>());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_EQ(profile["notes"].size(), 1u) << profile.dump();
    EXPECT_TRUE(profile["notes"][0].get<std::string>().starts_with("Profiling failed for table '" + slow + "': Query timed out"))
        << profile["notes"][0];
    EXPECT_EQ(profile["tables"][1]["columns"][0]["numeric_summary"], Json::parse(R"({"min":1.0,"max":5.0,"mean":3.0})"));
    // The server stopped the statement rather than sleeping on.
    EXPECT_EQ(sql("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%" + slow + "%' "
                  "AND pid <> pg_backend_pid()")
                  .rows[0][0],
              0);
}

TEST_F(PostgresQuality, MonitorsFireOnEveryRunThatHoldsTheCondition) {
    const std::string orders = create("TABLE", "orders", "AS SELECT g AS id, (g * 1.5)::numeric AS amount FROM generate_series(1, 4) g");
    auto monitor = [&](const std::string& id, const std::string& query, const std::string& condition, double threshold) {
        rt.ok("upsert_monitor_spec", {{"monitorId", id}, {"name", id}, {"querySql", query}, {"condition", condition},
                                      {"threshold", threshold}});
    };
    monitor("count", "SELECT count(*) FROM " + orders, "lt", 10);
    monitor("broken", "SELECT nope FROM " + orders, "gt", 0);
    monitor("numeric", "SELECT sum(amount) FROM " + orders, "eq", 15);  // numeric arrives as text
    monitor("text", "SELECT '7'::text", "gte", 7);
    monitor("quiet", "SELECT max(id) FROM " + orders, "gt", 4);
    for (int run = 1; run <= 3; ++run) {
        std::set<std::string> fired;
        for (const Json& alert : rt.ok("run_monitors")) fired.insert(alert["monitor_id"]);
        // The broken one says it could not be checked.
        EXPECT_EQ(fired, (std::set<std::string>{"broken", "count", "numeric", "text"})) << "run " << run;
    }
    EXPECT_EQ(rt.ok("list_alert_events", {{"limit", -1}}).size(), 12u);
    EXPECT_TRUE(rt.ok("list_alert_events", {{"monitorId", "broken"}})[0]["message"].get<std::string>().starts_with(
        "Monitor 'broken' could not be checked: "));
    EXPECT_EQ(rt.ok("list_alert_events", {{"monitorId", "numeric"}})[0]["message"],
              "Monitor 'numeric' fired: value 15.0000 equalled threshold 15.0000");
}

TEST_F(PostgresQuality, AcceptedSuggestionsPassCleanRowsAndFailPlantedOnes) {
    const auto [clean, bad] = create_items();

    memory::store_data_profile(rt.kb(), testing::kItemsProfile, "sig-1");
    for (const Json& s : rt.ok("dq_suggest_rules_from_profile", {{"datasetId", "shop"}, {"tableName", "items"}}))
        rt.ok("dq_accept_suggestion", {{"id", s["id"]}});
    ASSERT_EQ(memory::list_dq_rules(rt.kb(), 10).size(), 5u);
    for (const auto& [rule, passed] : evaluate("clean", "SELECT * FROM " + clean)) EXPECT_EQ(passed, 1) << rule;
    const auto failed = evaluate("bad", "SELECT * FROM " + bad);
    EXPECT_EQ(failed.size(), 5u);
    for (const auto& [rule, passed] : failed) EXPECT_EQ(passed, 0) << rule;
}

TEST_F(PostgresQuality, EditorRulesOfEachKindRunInTheServersDialect) {
    const auto [clean, bad] = create_items();

    testing::save_editor_rules_of_each_kind(rt);
    const auto passed = evaluate("clean", "SELECT *, CURRENT_TIMESTAMP::timestamp AS seen FROM " + clean);
    const auto failed = evaluate("bad", "SELECT *, CURRENT_TIMESTAMP::timestamp - INTERVAL '2 hours' AS seen FROM " + bad);
    EXPECT_EQ(passed.size(), testing::kEditorRulesOfEachKind);
    EXPECT_EQ(failed.size(), testing::kEditorRulesOfEachKind);
    for (const auto& [rule, ok] : passed) EXPECT_EQ(ok, 1) << rule;
    for (const auto& [rule, ok] : failed) EXPECT_EQ(ok, 0) << rule;
}

}  // namespace
}  // namespace varnoth
