/*
 * Small statements on pipeline runs and on anomaly rules and alerts, each on a connection borrowed
 * from the knowledge base for the length of the call. Queued and running count as live:
 * end_pipeline_run changes only such runs, and count_live_runs counts them.
 */
#include "memory/run_metrics_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>

namespace varnoth::memory {

// The borrowed connection is a temporary that lasts until the end of the statement.
void stamp_pipeline_run_polled(const KnowledgeBase& kb, const std::string& run_id) {
    kb.acquire()->execute("UPDATE pipeline_runs SET last_polled_at = CURRENT_TIMESTAMP WHERE run_id = ?1", {run_id});
}

void update_pipeline_run_summary(const KnowledgeBase& kb, const std::string& run_id, const std::string& summary_json) {
    kb.acquire()->execute("UPDATE pipeline_runs SET summary_json = ?2 WHERE run_id = ?1", {run_id, summary_json});
}

// The status test is part of the UPDATE, so of two callers ending the same run only the first
// changes a row. If a run is cancelled and then reported as succeeded, the second call matches 0
// rows, returns false and the cancelled status stays.
bool end_pipeline_run(const KnowledgeBase& kb, const std::string& run_id, const std::string& status) {
    return kb.acquire()->execute("UPDATE pipeline_runs SET status = ?2 WHERE run_id = ?1 "
                                 "AND status IN ('queued', 'running')",
                                 {run_id, status}) > 0;
}

// The query has no ORDER BY, so callers must not rely on the order of the rules.
std::vector<AnomalyRuleRow> list_anomaly_rules_for_pipeline(const KnowledgeBase& kb, const std::string& pipeline_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT rule_id, target_pipeline_id, metric, condition, threshold_value, severity, created_at\n"
                            "FROM anomaly_rules WHERE target_pipeline_id = ?1",
                            {pipeline_id});
    return read_records<AnomalyRuleRow>(rows);
}

void insert_anomaly_alert(const KnowledgeBase& kb, const std::string& alert_id, const std::string& rule_id,
                          const std::string& run_id, const std::string& message) {
    kb.acquire()->execute("INSERT INTO anomaly_alerts (alert_id, rule_id, run_id, message) VALUES (?1, ?2, ?3, ?4)",
                          {alert_id, rule_id, run_id, message});
}

// A limit of 0 or -5 becomes 1, and 5000 becomes 1000. Without the lower bound a negative limit
// would mean no limit in SQLite.
std::vector<AnomalyAlertRow> list_anomaly_alerts(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT alert_id, rule_id, run_id, message, created_at\n"
                            "FROM anomaly_alerts ORDER BY created_at DESC LIMIT ?1",
                            {static_cast<long long>(std::clamp<std::int64_t>(limit, 1, 1000))});
    return read_records<AnomalyAlertRow>(rows);
}

std::vector<RunStatusSummary> list_run_statuses(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT status, summary_json FROM pipeline_runs");
    std::vector<RunStatusSummary> out;
    while (rows.next()) out.push_back({rows.text("status"), rows.text("summary_json")});
    return out;
}

std::optional<std::int64_t> count_anomaly_alerts(const KnowledgeBase& kb) {
    try {
        return kb.acquire()->query_int("SELECT COUNT(*) FROM anomaly_alerts");
    } catch (const std::exception&) {
        // Null keeps an unreadable count apart from a real count of 0. A failure to get a
        // connection ends up here too.
        return std::nullopt;
    }
}

// The bound is compared with created_at, so a run created before `since` is not counted even if it
// finished later. Texts are compared, so the format matters: "T" sorts after a space, and a bound
// written with "T" would drop runs of that same day.
std::int64_t count_succeeded_runs_since(const KnowledgeBase& kb, const std::string& pipeline_id,
                                        const std::string& since) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT COUNT(*) AS n FROM pipeline_runs WHERE pipeline_id = ?1 AND status = 'succeeded' "
                            "AND created_at >= ?2",
                            {pipeline_id, since});
    return rows.next() ? rows.int64("n") : 0;
}

// The status list must match the one in end_pipeline_run, or a run could count as live and yet be
// impossible to end.
std::int64_t count_live_runs(const KnowledgeBase& kb, const std::string& pipeline_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT COUNT(*) AS n FROM pipeline_runs WHERE pipeline_id = ?1 AND status IN ('queued', 'running')",
        {pipeline_id});
    return rows.next() ? rows.int64("n") : 0;
}

}  // namespace varnoth::memory
