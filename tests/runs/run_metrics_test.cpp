// Run metrics once a run ends, the anomaly rules they feed, the ops aggregate and the alert list.
#include "memory/run_metrics_store.hpp"
#include "run_fixture.hpp"
#include "runs/run_metrics.hpp"

#include <thread>

namespace varnoth::testing {
namespace {

class RunMetrics : public RunTest {
protected:
    // The rule is for p1, the pipeline that insert_run uses by default. The condition is stored
    // unchecked, which lets a test put in one that the evaluation does not know, such as !=.
    void rule(const std::string& id, const std::string& metric, const std::string& condition, double threshold) {
        kb_->acquire()->execute("INSERT INTO anomaly_rules (rule_id, target_pipeline_id, metric, condition, "
                                "threshold_value, severity) VALUES (?1, 'p1', ?2, ?3, ?4, 'warn')",
                                {id, metric, condition, threshold});
    }
    Json summary(const std::string& run_id) {
        return Json::parse(memory::get_pipeline_run(*kb_, run_id)->summary_json);
    }
    std::vector<std::string> alert_messages() {
        std::vector<std::string> out;
        for (const auto& alert : memory::list_anomaly_alerts(*kb_, 1000)) out.push_back(alert.rule_id + ": " + alert.message);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(RunMetrics, SummariesKeepTheirOrderAndMeasuredValues) {
    insert_run("pr_a", "succeeded", R"({"lease_key":"k","duration_ms":5000,"x":1})");
    insert_run("pr_b", "cancelled", "not json");
    insert_run("pr_c", "failed", "[1, 2]");
    // pr_none has no row: finalizing an unknown run must go by without an exception, or the loop
    // would end the test.
    for (auto id : {"pr_a", "pr_b", "pr_c", "pr_none"}) runs::finalize_pipeline_run_metrics(*kb_, id);

    // The measured duration stays; bytes and cost are not known, so they are null, never drawn.
    EXPECT_EQ(memory::get_pipeline_run(*kb_, "pr_a")->summary_json,
              R"({"lease_key":"k","duration_ms":5000.0,"x":1,"bytes_processed":null,"est_cost_usd":null})");
    // Unreadable: an object of the three keys, the duration the wall time since creation.
    const Json b = summary("pr_b");
    EXPECT_EQ(b.size(), 3u);
    EXPECT_TRUE(b["duration_ms"].is_number());
    EXPECT_GE(b["duration_ms"].get<double>(), 0.0);
    // Valid JSON that is not an object has no place for the keys: the array keeps its values and
    // gets no metrics, and just its spacing changes.
    EXPECT_EQ(memory::get_pipeline_run(*kb_, "pr_c")->summary_json, "[1,2]");
}

// A summary stored at the payload limit still takes its three metric keys.
TEST_F(RunMetrics, ASummaryAtTheLimitStillTakesItsMetrics) {
    // head is 24 characters, so 262118 x's and the closing quote and brace bring the summary to
    // exactly 262144. The added metrics then push it past that size, which the last check
    // confirms.
    const std::string head = R"({"duration_ms":7,"pad":")";
    insert_run("pr_full", "succeeded", head + std::string(262144 - head.size() - 2, 'x') + "\"}");
    runs::finalize_pipeline_run_metrics(*kb_, "pr_full");
    const Json s = summary("pr_full");
    EXPECT_EQ(s["duration_ms"], 7.0);
    EXPECT_TRUE(s.contains("est_cost_usd"));
    EXPECT_GT(memory::get_pipeline_run(*kb_, "pr_full")->summary_json.size(), 262144u);
}

TEST_F(RunMetrics, RulesFireOnMeasuredValuesOnly) {
    rule("r_err", "error_rate", "==", 1);
    rule("r_slow", "duration_ms", ">", 4000);
    rule("r_never", "duration_ms", ">", 10000);
    rule("r_bytes", "bytes_processed", ">", 0);     // bytes unknown: never fires
    rule("r_cost", "est_cost_usd", ">", -1);        // not a rule metric
    rule("r_neq", "duration_ms", "!=", 0);          // not a condition
    insert_run("pr_f", "failed", R"({"duration_ms":5873.4125})");
    // A cancelled run does not count as an error, and 10 ms is below both duration thresholds, so
    // pr_x raises no alert.
    insert_run("pr_x", "cancelled", R"({"duration_ms":10})");
    runs::finalize_pipeline_run_metrics(*kb_, "pr_f");
    runs::finalize_pipeline_run_metrics(*kb_, "pr_x");
    EXPECT_EQ(alert_messages(),
              (std::vector<std::string>{"r_err: Anomaly detected: error_rate == 1 (actual: 1.00)",
                                        "r_slow: Anomaly detected: duration_ms > 4000 (actual: 5873.41)"}));
    for (const auto& alert : memory::list_anomaly_alerts(*kb_, 10)) {
        EXPECT_TRUE(alert.alert_id.starts_with("alrt_" + alert.rule_id + "_"));
        EXPECT_EQ(alert.run_id, "pr_f");
    }
    // A second finalization in the same millisecond still gets its own alert ids.
    runs::finalize_pipeline_run_metrics(*kb_, "pr_f");
    // Finalizing again evaluates the rules again: two rules fire on each of two passes, which
    // makes 4.
    EXPECT_EQ(count("SELECT COUNT(*) FROM anomaly_alerts"), 4);
}

// The threshold takes no exponent, even at 1e20. The value 1.005 prints as 1.00 because the
// nearest double lies just below it. anomaly_message does not test the condition: 0.00 is not
// above 0.25 and still gets its text.
TEST(AnomalyText, ThresholdShortestAndValueWithTwoDecimals) {
    struct Case {
        double threshold, actual;
        const char* text;
    } cases[] = {{5000.0, 5873.4125, "Anomaly detected: duration_ms > 5000 (actual: 5873.41)"},
                 {0.25, 0.0, "Anomaly detected: duration_ms > 0.25 (actual: 0.00)"},
                 {1e20, 1.005, "Anomaly detected: duration_ms > 100000000000000000000 (actual: 1.00)"}};
    for (const auto& c : cases) EXPECT_EQ(runs::anomaly_message("duration_ms", ">", c.threshold, c.actual), c.text);
    EXPECT_TRUE(runs::anomaly_condition_holds("<=", 2, 2));
    EXPECT_FALSE(runs::anomaly_condition_holds("==", 1.0 + 1e-9, 1.0));
}

TEST_F(RunMetrics, OpsAggregateAndAlertListThroughTheCommands) {
    // With no runs there is nothing to divide by: the success rate is then 1.0 and the average
    // 0.0.
    EXPECT_EQ(ok("get_ops_metrics").dump(),
              R"({"total_runs":0,"success_rate":1.0,"avg_duration_ms":0.0,"total_cost_usd":0.0,"active_anomalies":0})");
    insert_run("pr_1", "succeeded", R"({"duration_ms":5000,"est_cost_usd":0.05})");
    insert_run("pr_2", "queued", "{}");
    insert_run("pr_3", "queued", R"({"duration_ms":"5000"})");
    insert_run("pr_4", "queued", "oops");
    // The average is taken over all four runs, 5000 / 4 = 1250, and the success rate is 1 / 4. A
    // missing duration, one stored as text and an unreadable summary add 0 but still count as
    // runs.
    EXPECT_EQ(ok("get_ops_metrics").dump(),
              R"({"total_runs":4,"success_rate":0.25,"avg_duration_ms":1250.0,"total_cost_usd":0.05,"active_anomalies":0})");

    for (int i = 0; i < 3; ++i)
        memory::insert_anomaly_alert(*kb_, "alrt_r_" + std::to_string(i), "r", "pr_1", "m");
    struct Case {
        Json limit;
        std::size_t rows;
    } cases[] = {{0, 1}, {-5, 1}, {2, 2}, {5000, 3}, {nullptr, 3}};
    // Limits below 1 are raised to 1, so each case has a first row to look at. A null limit stands
    // for a call without the argument.
    for (const auto& c : cases) {
        Json args = Json::object();
        if (!c.limit.is_null()) args["limit"] = c.limit;
        const Json alerts = ok("list_anomaly_alerts", args);
        EXPECT_EQ(alerts.size(), c.rows) << c.limit;
        EXPECT_EQ(alerts[0].size(), 5u);
    }
    EXPECT_EQ(ok("get_ops_metrics")["active_anomalies"], 3);
}

// A cancel stops a long step on the embedded engine: the run ends "cancelled" with its lease free.
TEST_F(RunMetrics, CancelInterruptsARunningEmbeddedStep) {
    // 300000 times 300000 rows make 90 billion pairs, enough work for the step to be still running
    // when the cancel arrives.
    save("p1", spec_of(Json::array({{{"id", "slow"},
                                     {"sql", "select sum(a.range * b.range) from range(300000) a, range(300000) b"}}})));
    // Waits for the log line that marks the start of execution, so the cancel meets the step at
    // work rather than a run not yet begun.
    const std::string run_id = submit_and_cancel_at("p1", "Step slow: executing");
    EXPECT_EQ(status_of(run_id), "cancelled");
    EXPECT_EQ(messages(run_id).back(), "Step slow: stopped by cancel");
}

}  // namespace
}  // namespace varnoth::testing
