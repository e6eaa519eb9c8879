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
    const Case cases[] = {{Json(12), 12.0}, {Json("12"), 12.0}, {Json(" 12"), std::nullopt}, {Json("abc"), std::nullopt},
                          {Json(true), std::nullopt}, {Json(nullptr), std::nullopt}, {Json(-3), -3.0}};
    for (const Case& c : cases)
        EXPECT_EQ(quality::observed_value(QueryResult::make({"v"}, {{c.cell}})), c.value) << c.cell.dump();
    EXPECT_FALSE(quality::observed_value(QueryResult::make({"v"}, {})));
    EXPECT_TRUE(quality::condition_holds("eq", 0.30000000000000004, 0.3));
    EXPECT_FALSE(quality::condition_holds("eq", 0.3001, 0.3));
    EXPECT_TRUE(quality::condition_holds("gte", 5, 5));
    EXPECT_FALSE(quality::condition_holds("gt", 5, 5));
    EXPECT_FALSE(quality::condition_holds("GT", 6, 5));
}

TEST(Monitors, CrudAndRepeatedRunsOnDuckDb) {
    testing::TempDir folder;
    std::ofstream(folder / "orders.csv") << "id,amount,label\n1,10,12\n2,20,x\n";
    SessionRuntime rt;
    Json spec = rt.ok("upsert_monitor_spec", {{"monitorId", "daily orders"}, {"name", "Orders"},
                                              {"querySql", "select count(*) from orders"}, {"condition", "lt"},
                                              {"threshold", 15}});
    EXPECT_EQ(spec["window_hours"], 24);
    EXPECT_EQ(spec["enabled"], 1);
    rt.ok("upsert_monitor_spec", {{"monitorId", "broken"}, {"name", "B"}, {"querySql", "select nope from nowhere"},
                                  {"condition", "gt"}, {"threshold", 0}});
    rt.ok("upsert_monitor_spec", {{"monitorId", "text"}, {"name", "T"},
                                  {"querySql", "select label from orders order by id"}, {"condition", "eq"},
                                  {"threshold", 12}});
    rt.ok("upsert_monitor_spec", {{"monitorId", "off"}, {"name", "O"}, {"querySql", "select 1"}, {"condition", "gt"},
                                  {"threshold", 0}, {"enabled", false}});
    EXPECT_FALSE(rt.error("upsert_monitor_spec", {{"monitorId", "x"}, {"name", "x"}, {"querySql", "x"},
                                                  {"condition", "gt"}, {"threshold", 1}, {"windowHours", 1.5}})
                     .empty());
    EXPECT_EQ(rt.ok("list_monitor_specs").size(), 4u);

    // Enabled monitors without an engine are an error, not an empty answer.
    EXPECT_EQ(rt.error("run_monitors"), "No engine configured. Please configure a data source first.");

    rt.ok("configure_local_engine", {{"path", folder.path().string()}});
    Json first = rt.ok("run_monitors");
    ASSERT_EQ(first.size(), 2u) << first.dump();  // the failing monitor in the middle is skipped
    std::set<std::string> messages;
    for (const Json& alert : first) messages.insert(alert["message"].get<std::string>());
    EXPECT_TRUE(messages.contains("Monitor 'Orders' fired: value 2.0000 dropped below threshold 15.0000"));
    EXPECT_TRUE(messages.contains("Monitor 'T' fired: value 12.0000 equalled threshold 12.0000"));
    for (const Json& alert : first) {
        if (alert["monitor_id"] == "daily orders") {
            EXPECT_TRUE(alert["alert_id"].get<std::string>().starts_with("al_daily_orders_"));
        }
    }

    Json second = rt.ok("run_monitors");
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(rt.ok("list_alert_events").size(), 4u);
    rt.ok("acknowledge_alert", {{"alertId", first[0]["alert_id"]}});
    EXPECT_EQ(rt.ok("list_alert_events").size(), 3u);
    EXPECT_EQ(rt.ok("list_alert_events", {{"includeAcknowledged", true}, {"limit", -1}}).size(), 4u);
    EXPECT_TRUE(rt.ok("list_alert_events", {{"limit", 0}}).empty());

    rt.ok("toggle_monitor", {{"monitorId", "text"}, {"enabled", false}});
    rt.ok("delete_monitor_spec", {{"monitorId", "daily orders"}});
    EXPECT_EQ(rt.ok("list_alert_events", {{"monitorId", "daily orders"}, {"includeAcknowledged", true}}).size(), 2u);
    EXPECT_TRUE(rt.ok("run_monitors").empty());
    EXPECT_TRUE(rt.ok("list_monitor_specs", {{"datasetId", ""}}).empty());
}

TEST(Monitors, AnAlertIdTakenAlreadyGetsASuffix) {
    SessionRuntime rt;
    KnowledgeBaseRef kb = rt.app().require_knowledge_base();
    auto a = memory::record_alert_event(*kb, "al_m_1", "m", 1.0, std::string("one"));
    auto b = memory::record_alert_event(*kb, "al_m_1", "m_", std::nan(""), std::string("two"));
    EXPECT_EQ(a.alert_id, "al_m_1");
    EXPECT_EQ(b.alert_id, "al_m_1_2");
    EXPECT_EQ(b.message, "two");
    EXPECT_FALSE(b.value);  // not-a-number is stored as NULL
}

}  // namespace
}  // namespace varnoth
