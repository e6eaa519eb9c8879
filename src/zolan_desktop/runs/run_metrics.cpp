/*
 * Completes a run's summary with its duration, bytes and cost, then tests the pipeline's anomaly
 * rules against the run and stores an alert for each rule that fires. The summary is written
 * before the rules are read, so an error in a rule or alert comes after the metrics were handed to
 * the store. The ops aggregate later reads duration and cost back from the same summary keys.
 */
#include "runs/run_metrics.hpp"

#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/millisecond_ids.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/run_metrics_store.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace varnoth::runs {

namespace {

// A null or a string counts as missing, and so does a discarded parse, which is not an object:
// callers may pass an unparsable summary without checking it first.
std::optional<double> number_at(const Json& doc, const char* key) {
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_number()) return std::nullopt;
    return doc[key].get<double>();
}

// Milliseconds since "YYYY-MM-DD HH:MM:SS" (UTC); nothing when the text does not read.
std::optional<double> ms_since(const std::string& created_at) {
    std::tm tm{};
    if (std::sscanf(created_at.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124, 2, 5 before timegm
    // reads it as UTC.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::int64_t created_ms = static_cast<std::int64_t>(timegm(&tm)) * 1000;
    // A creation time ahead of this machine's clock gives 0, not a negative duration.
    return static_cast<double>(std::max<std::int64_t>(0, time::now_unix_ms() - created_ms));
}

// Without a precision, to_chars writes the fewest digits that read back as the same double, and
// the fixed format avoids an exponent: 0.1 stays "0.1" and 60000 stays "60000".
std::string shortest_decimal(double value) {
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

}  // namespace

std::string anomaly_message(const std::string& metric, const std::string& condition, double threshold, double actual) {
    char value[64];
    std::snprintf(value, sizeof value, "%.2f", actual);
    return "Anomaly detected: " + metric + " " + condition + " " + shortest_decimal(threshold) + " (actual: " + value +
           ")";
}

bool anomaly_condition_holds(const std::string& condition, double value, double threshold) {
    if (condition == ">") return value > threshold;
    if (condition == "<") return value < threshold;
    if (condition == ">=") return value >= threshold;
    if (condition == "<=") return value <= threshold;
    // The tolerance is absolute: 0.1 + 0.2 matches 0.3, but when both numbers are 1 or more only
    // exact equality passes.
    if (condition == "==") return std::fabs(value - threshold) < std::numeric_limits<double>::epsilon();
    return false;
}

void finalize_pipeline_run_metrics(const KnowledgeBase& kb, const std::string& run_id) {
    const auto run = memory::get_pipeline_run(kb, run_id);
    if (!run) return;
    Json summary = parse_json_or_discarded(run->summary_json);
    if (summary.is_discarded()) summary = Json::object();

    std::optional<double> duration = number_at(summary, "duration_ms");
    // Counts up to this call, so it should follow the run's end closely; once stored, the value is
    // found in the summary by a later call and kept.
    if (!duration) duration = ms_since(run->created_at);
    const std::optional<double> bytes = number_at(summary, "bytes_processed");
    const std::optional<double> cost = number_at(summary, "est_cost_usd");
    // Valid JSON that is not an object, such as an array, cannot take the keys and is written back
    // without them.
    if (summary.is_object()) {
        summary["duration_ms"] = or_null(duration);
        summary["bytes_processed"] = or_null(bytes);
        summary["est_cost_usd"] = or_null(cost);
    }
    memory::update_pipeline_run_summary(kb, run_id, summary.dump());

    for (const auto& rule : memory::list_anomaly_rules_for_pipeline(kb, run->pipeline_id)) {
        // Stays empty for a metric not matched below, so such a rule is skipped. The error rate is
        // that of this one run: "error_rate > 0.5" fires when it failed (1.0) and not otherwise
        // (0.0).
        std::optional<double> value;
        if (rule.metric == "duration_ms")
            value = duration;
        else if (rule.metric == "bytes_processed")
            value = bytes;
        else if (rule.metric == "error_rate")
            value = run->status == "failed" ? 1.0 : 0.0;
        if (!value || !anomaly_condition_holds(rule.condition, *value, rule.threshold_value)) continue;
        const std::string message = anomaly_message(rule.metric, rule.condition, rule.threshold_value, *value);
        memory::insert_with_millisecond_id("alrt_" + rule.rule_id + "_", time::now_unix_ms(), "anomaly_alerts.alert_id",
                                           [&](const std::string& id) {
                                               memory::insert_anomaly_alert(kb, id, rule.rule_id, run_id, message);
                                           });
    }
}

void finalize_pipeline_run_metrics_quietly(const KnowledgeBase& kb, const std::string& run_id) {
    try {
        finalize_pipeline_run_metrics(kb, run_id);
    } catch (const std::exception& e) {
        log::warn("zolan_desktop::runs", "run metrics of " + run_id + " not finalized: " + e.what());
    }
}

// Runs lacking a duration add 0 but still count in the divisor: 100, 200 and none average 100.
// With no runs the success rate is 1.0, which also avoids dividing by zero.
Json ops_metrics(const KnowledgeBase& kb) {
    const auto runs = memory::list_run_statuses(kb);
    std::int64_t succeeded = 0;
    double duration = 0.0, cost = 0.0;
    for (const auto& run : runs) {
        if (run.status == "succeeded") ++succeeded;
        const Json summary = parse_json_or_discarded(run.summary_json);
        duration += number_at(summary, "duration_ms").value_or(0.0);
        cost += number_at(summary, "est_cost_usd").value_or(0.0);
    }
    const auto total = static_cast<std::int64_t>(runs.size());
    return Json{{"total_runs", total},
                {"success_rate", total > 0 ? static_cast<double>(succeeded) / total : 1.0},
                {"avg_duration_ms", total > 0 ? duration / total : 0.0},
                {"total_cost_usd", cost},
                {"active_anomalies", memory::count_anomaly_alerts(kb).value_or(0)}};
}

}  // namespace varnoth::runs
