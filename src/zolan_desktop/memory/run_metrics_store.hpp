// What run metrics, anomaly alerts, polls and the scheduler read and write on pipeline runs.
#pragma once
#include "memory/rows/pipeline_run_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// Stamps the run's last_polled_at with the current time; a missing run changes nothing.
void stamp_pipeline_run_polled(const KnowledgeBase& kb, const std::string& run_id);

// Replaces the run's summary with the metrics finalization adds. No payload limit here: the
// summary was limited when stored, and the three metric keys must not be lost to a summary that
// was already near the limit.
void update_pipeline_run_summary(const KnowledgeBase& kb, const std::string& run_id, const std::string& summary_json);

// Ends a live run with `status`; false when it had already ended (its own status stays).
bool end_pipeline_run(const KnowledgeBase& kb, const std::string& run_id, const std::string& status);

std::vector<AnomalyRuleRow> list_anomaly_rules_for_pipeline(const KnowledgeBase& kb, const std::string& pipeline_id);
void insert_anomaly_alert(const KnowledgeBase& kb, const std::string& alert_id, const std::string& rule_id,
                          const std::string& run_id, const std::string& message);
// Newest first; the limit is clamped to [1, 1000].
std::vector<AnomalyAlertRow> list_anomaly_alerts(const KnowledgeBase& kb, std::int64_t limit);

// Status and summary of every run, for the ops aggregate.
struct RunStatusSummary {
    std::string status;
    std::string summary_json;
};
std::vector<RunStatusSummary> list_run_statuses(const KnowledgeBase& kb);
// Null when the count cannot be read.
std::optional<std::int64_t> count_anomaly_alerts(const KnowledgeBase& kb);

// Runs of a pipeline that succeeded at or after `since` ("YYYY-MM-DD HH:MM:SS", UTC), and those
// still queued or running.
std::int64_t count_succeeded_runs_since(const KnowledgeBase& kb, const std::string& pipeline_id,
                                        const std::string& since);
std::int64_t count_live_runs(const KnowledgeBase& kb, const std::string& pipeline_id);

}  // namespace memory
}  // namespace varnoth
