// Monitors and alerts through the dispatcher, evaluated on the embedded engine over a CSV folder.
#include "memory/quality_store.hpp"
#include "quality/monitors.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>

namespace varnoth {
namespace {

using testing::SessionRuntime;

TEST(AlertMessage, FixedFourDigitsAndWordsForNonFinite) {
    struct Case {
        const char* condition;
        double value;
        double threshold;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The digits are fixed and never switch to an exponent: 1e20 is written out in full. A
    // condition without wording of its own, such as "between", falls back to "triggered" and still
    // gives a message.
    const Case cases[] = {
        {"lt", 12, 15, "Monitor 'M' fired: value 12.0000 dropped below threshold 15.0000"},
        {"gte", 100, 99.5, "Monitor 'M' fired: value 100.0000 reached or exceeded threshold 99.5000"},
        {"between", inf, -inf, "Monitor 'M' fired: value inf triggered threshold -inf"},
        {"eq", std::nan(""), 1e20, "Monitor 'M' fired: value NaN equalled threshold 100000000000000000000.0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(quality::alert_message("M", c.condition, c.value, c.threshold), c.text);
}

TEST(MonitorValues, FirstCellAndConditions) {
    struct Case {
        Json cell;
        std::optional<double> value;
    };
    // Text counts as a number only when the whole cell parses: "12" does, while " 12" with its
    // leading space does not. A boolean is not taken as 0 or 1.
    const Case cases[] = {{Json(12), 12.0}, {Json("12"), 12.0}, {Json(" 12"), std::nullopt}, {Json("abc"), std::nullopt},
                          {Json(true), std::nullopt}, {Json(nullptr), std::nullopt}, {Json(-3), -3.0}};
    for (const Case& c : cases)
        EXPECT_EQ(quality::observed_value(QueryResult::make({"v"}, {{c.cell}})), c.value) << c.cell.dump();
    EXPECT_FALSE(quality::observed_value(QueryResult::make({"v"}, {})));
    // Equality allows for rounding: 0.30000000000000004 is what 0.1 + 0.2 gives in doubles and
    // must equal 0.3, while a difference of 0.0001 must not pass.
    EXPECT_TRUE(quality::condition_holds("eq", 0.30000000000000004, 0.3));
    EXPECT_FALSE(quality::condition_holds("eq", 0.3001, 0.3));
    EXPECT_TRUE(quality::condition_holds("gte", 5, 5));
    EXPECT_FALSE(quality::condition_holds("gt", 5, 5));
    // Condition names are case sensitive. 6 is above 5, yet "GT" does not hold because it is not a
    // known condition.
    EXPECT_FALSE(quality::condition_holds("GT", 6, 5));
}

TEST(Monitors, CrudAndRepeatedRunsOnDuckDb) {
    testing::TempDir folder;
    // The x in the second row makes label a text column, so its 12 reaches the monitor as a
    // string.
    std::ofstream(folder / "orders.csv") << "id,amount,label\n1,10,12\n2,20,x\n";
    SessionRuntime rt;
    // The table has two rows and 2 is below 15, so this monitor fires on each run. The window and
    // the enabled flag are left out to check their defaults.
    Json spec = rt.ok("upsert_monitor_spec", {{"monitorId", "daily orders"}, {"name", "Orders"},
                                              {"querySql", "select count(*) from orders"}, {"condition", "lt"},
                                              {"threshold", 15}});
    EXPECT_EQ(spec["window_hours"], 24);
    EXPECT_EQ(spec["enabled"], 1);
    rt.ok("upsert_monitor_spec", {{"monitorId", "broken"}, {"name", "B"}, {"querySql", "select nope from nowhere"},
                                  {"condition", "gt"}, {"threshold", 0}});
    // Only the first cell of the result is read, so the ORDER BY is needed to make that cell the
    // "12" of row 1 and not the "x".
    rt.ok("upsert_monitor_spec", {{"monitorId", "text"}, {"name", "T"},
                                  {"querySql", "select label from orders order by id"}, {"condition", "eq"},
                                  {"threshold", 12}});
    // 1 is above 0, so this monitor would fire if it were run; its absence from the alerts shows
    // that disabled monitors are skipped.
    rt.ok("upsert_monitor_spec", {{"monitorId", "off"}, {"name", "O"}, {"querySql", "select 1"}, {"condition", "gt"},
                                  {"threshold", 0}, {"enabled", false}});
    // A fractional window is refused, not rounded, and nothing is stored: the list below still has
    // four specs.
    EXPECT_FALSE(rt.error("upsert_monitor_spec", {{"monitorId", "x"}, {"name", "x"}, {"querySql", "x"},
                                                  {"condition", "gt"}, {"threshold", 1}, {"windowHours", 1.5}})
                     .empty());
    EXPECT_EQ(rt.ok("list_monitor_specs").size(), 4u);

    // Enabled monitors without an engine are an error, not an empty answer.
    EXPECT_EQ(rt.error("run_monitors"), "No engine configured. Please configure a data source first.");

    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    Json first = rt.ok("run_monitors");
    ASSERT_EQ(first.size(), 3u) << first.dump();  // the failing monitor says it could not be checked
    // Collected in a set because the order of the alerts is not part of what is checked.
    std::set<std::string> messages;
    for (const Json& alert : first) messages.insert(alert["message"].get<std::string>());
    EXPECT_TRUE(messages.contains("Monitor 'Orders' fired: value 2.0000 dropped below threshold 15.0000"));
    EXPECT_TRUE(messages.contains("Monitor 'T' fired: value 12.0000 equalled threshold 12.0000"));
    for (const Json& alert : first) {
        if (alert["monitor_id"] == "daily orders") {
            // The monitor id goes into the alert id with its space replaced by an underscore.
            EXPECT_TRUE(alert["alert_id"].get<std::string>().starts_with("al_daily_orders_"));
        }
    }

    // Nothing holds back a repeat: a condition that still holds raises a new alert on every run,
    // so two runs of three leave six stored.
    Json second = rt.ok("run_monitors");
    EXPECT_EQ(second.size(), 3u);
    EXPECT_EQ(rt.ok("list_alert_events").size(), 6u);
    // Acknowledging hides an alert from the default list but keeps it in the store, so asking for
    // acknowledged ones brings the count back to six.
    rt.ok("acknowledge_alert", {{"alertId", first[0]["alert_id"]}});
    EXPECT_EQ(rt.ok("list_alert_events").size(), 5u);
    EXPECT_EQ(rt.ok("list_alert_events", {{"includeAcknowledged", true}, {"limit", -1}}).size(), 6u);
    EXPECT_TRUE(rt.ok("list_alert_events", {{"limit", 0}}).empty());

    rt.ok("toggle_monitor", {{"monitorId", "text"}, {"enabled", false}});
    rt.ok("toggle_monitor", {{"monitorId", "broken"}, {"enabled", false}});
    rt.ok("delete_monitor_spec", {{"monitorId", "daily orders"}});
    // Alerts outlive their monitor: both runs' alerts for the deleted one are still listed.
    EXPECT_EQ(rt.ok("list_alert_events", {{"monitorId", "daily orders"}, {"includeAcknowledged", true}}).size(), 2u);
    // The only spec left is "off", which is disabled. With no enabled monitor the run answers an
    // empty list.
    EXPECT_TRUE(rt.ok("run_monitors").empty());
    EXPECT_TRUE(rt.ok("list_monitor_specs", {{"datasetId", ""}}).empty());
}

// A monitor whose number cannot be had or compared is not a quiet one: the run answers an alert
// naming why, without a value, and the monitor is not stamped as fired.
TEST(Monitors, AMonitorThatCannotBeCheckedRaisesAnAlertSayingWhy) {
    testing::TempDir folder;
    std::ofstream(folder / "orders.csv") << "id,label\n1,x\n";
    SessionRuntime rt;
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    struct Case {
        const char* sql;
        const char* condition;
        std::string reason;  // the start of what the alert says after "could not be checked: "
    };
    // The reasons come from different stages: the SQL check, the engine, the reading of the first
    // cell, and the condition name. The text 'nan' does parse as a number, but every ordered
    // comparison with NaN is false, so without its own reason the monitor would look quiet.
    const Case cases[] = {
        {"select nope from orders", "gt", "Binder Error"},
        {"select label from orders", "gt", "its query's first cell is not a number: \"x\""},
        {"select null", "lt", "its query's first cell is not a number: null"},
        {"select 1 where false", "lt", "its query answered no row"},
        {"select 'nan'", "gt", "its query's first cell is NaN"},
        {"select 5", "between", "its condition 'between' is not one of gt, gte, lt, lte, eq"},
        {"select 5", "GT", "its condition 'GT' is not one of gt, gte, lt, lte, eq"},
        // Unattended, a monitor only reads: a write or a second statement is refused unrun.
        {"delete from orders", "gt", "Refused SQL: "},
        {"select 1; drop table orders", "gt", "Refused SQL: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql + std::string(" ") + c.condition);
        // Each case overwrites the same monitor id, so one spec exists at a time and exactly one
        // alert is expected.
        rt.ok("upsert_monitor_spec", {{"monitorId", "m"}, {"name", "M"}, {"querySql", c.sql},
                                      {"condition", c.condition}, {"threshold", 0}});
        const Json fired = rt.ok("run_monitors");
        ASSERT_EQ(fired.size(), 1u) << fired.dump();
        const std::string message = fired[0]["message"];
        EXPECT_TRUE(message.starts_with("Monitor 'M' could not be checked: " + c.reason)) << message;
        EXPECT_TRUE(fired[0]["value"].is_null());
        EXPECT_TRUE(rt.ok("list_monitor_specs")[0]["last_fired_at"].is_null());
    }
    // The refused statements left the table as it was.
    rt.ok("upsert_monitor_spec", {{"monitorId", "m"}, {"name", "M"}, {"querySql", "select count(*) from orders"},
                                  {"condition", "gt"}, {"threshold", 0}});
    // The CSV has one row, so a count of 1 shows that neither the delete nor the drop took effect.
    EXPECT_EQ(rt.ok("run_monitors")[0]["value"], 1.0);
    // One that reads and does not hold stays quiet.
    rt.ok("upsert_monitor_spec", {{"monitorId", "m"}, {"name", "M"}, {"querySql", "select 5"}, {"condition", "gt"},
                                  {"threshold", 9}});
    EXPECT_TRUE(rt.ok("run_monitors").empty());
}

// An alert the store refuses fails the run, which would otherwise answer as if nothing fired.
TEST(Monitors, AnAlertTheStoreRefusesFailsTheRun) {
    testing::TempDir folder;
    std::ofstream(folder / "orders.csv") << "id\n1\n";
    SessionRuntime rt;
    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    rt.ok("upsert_monitor_spec", {{"monitorId", "m"}, {"name", "M"}, {"querySql", "select count(*) from orders"},
                                  {"condition", "gt"}, {"threshold", 0}});
    // RAISE(ABORT) makes SQLite cancel the insert and return the given text, which stands in for
    // any write failure. The monitor itself works: its count of 1 is above 0, so it has an alert
    // to record.
    rt.app().require_knowledge_base()->acquire()->execute(
        "CREATE TRIGGER refuse_alerts BEFORE INSERT ON alert_events BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const std::string error = rt.error("run_monitors");
    // The error names the monitor and keeps the store's own reason, so the lost alert can be
    // traced.
    EXPECT_TRUE(error.starts_with("Monitor alerts could not be recorded: 'm': ")) << error;
    EXPECT_NE(error.find("disk full"), std::string::npos) << error;
}

TEST(Monitors, AnAlertIdTakenAlreadyGetsASuffix) {
    SessionRuntime rt;
    KnowledgeBaseRef kb = rt.app().require_knowledge_base();
    auto a = memory::record_alert_event(*kb, "al_m_1", "m", 1.0, std::string("one"));
    // Two monitors can arrive at the same alert id, since cleaning turns different names into one:
    // "daily orders" and "daily_orders" would both give daily_orders. The second alert must be
    // kept under a new id, not replace the first or fail.
    auto b = memory::record_alert_event(*kb, "al_m_1", "m_", std::nan(""), std::string("two"));
    EXPECT_EQ(a.alert_id, "al_m_1");
    EXPECT_EQ(b.alert_id, "al_m_1_2");
    EXPECT_EQ(b.message, "two");
    EXPECT_FALSE(b.value);  // not-a-number is stored as NULL
}

// Alerts are never deleted, so one answer must not carry them all: "all" (a negative limit) and a
// limit past the cap list the newest 500; 0 is still none.
TEST(Monitors, AlertListsAreBoundedWhateverTheLimit) {
    SessionRuntime rt;
    // Writes 600 alerts directly, 100 more than the cap, so a list of 500 can only come from the
    // cap and not from running out of rows.
    rt.app().require_knowledge_base()->acquire()->execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
        "INSERT INTO alert_events (alert_id, monitor_id, message) SELECT 'al_' || i, 'm', 'fired' FROM n");
    // Without a limit the answer holds 50. The last case adds both filters, to show that narrowing
    // the list by monitor or including acknowledged alerts does not get past the cap.
    const std::pair<Json, std::size_t> cases[] = {
        {Json::object(), 50},
        {{{"limit", -1}}, 500},
        {{{"limit", 1'000'000}}, 500},
        {{{"limit", 0}}, 0},
        {{{"limit", -1}, {"monitorId", "m"}, {"includeAcknowledged", true}}, 500},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(rt.ok("list_alert_events", args).size(), want) << args.dump();
}

}  // namespace
}  // namespace varnoth
