// A run's metrics once it has ended, the anomaly rules of its pipeline, and the ops aggregate.
//
// Metrics are measured, never drawn: duration_ms is what local execution measured, or else the wall
// time from the run's creation to its end; bytes_processed and est_cost_usd stay null unless a
// runner measured them. A rule whose value is null never fires.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

// Adds the metric keys to the run's summary and writes one alert per firing rule. A missing run is
// not an error. Errors of the summary write, the rule read or an alert insert are thrown.
void finalize_pipeline_run_metrics(const KnowledgeBase& kb, const std::string& run_id);

// The same, for callers that must not fail after a run has ended.
void finalize_pipeline_run_metrics_quietly(const KnowledgeBase& kb, const std::string& run_id);

// "Anomaly detected: {metric} {condition} {threshold} (actual: {value with two decimals})".
std::string anomaly_message(const std::string& metric, const std::string& condition, double threshold, double actual);

// Whether `value condition threshold` holds; false for an unknown condition.
bool anomaly_condition_holds(const std::string& condition, double value, double threshold);

// {total_runs, success_rate, avg_duration_ms, total_cost_usd, active_anomalies}.
Json ops_metrics(const KnowledgeBase& kb);

}  // namespace varnoth::runs
