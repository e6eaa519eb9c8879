// Records of pipeline runs, their log lines, data-quality reports and anomaly rules and alerts.
// All write snake_case keys.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::memory {

// Appends one log line to a run (?1 run_id, ?2 level, ?3 message, ?4 detail_json) and answers
// the stored row. The next seq is computed inside the insert: a writing statement holds the
// database's write lock from its first step, so concurrent appenders to one run are numbered one
// after the other instead of colliding on UNIQUE(run_id, seq).
inline constexpr std::string_view kAppendPipelineRunLogSql =
    "INSERT INTO pipeline_run_logs (run_id, seq, level, message, detail_json) "
    "SELECT ?1, COALESCE(MAX(seq), 0) + 1, ?2, ?3, ?4 FROM pipeline_run_logs WHERE run_id = ?1 "
    "RETURNING id, run_id, seq, level, message, detail_json, created_at";

// Not blocked_by_rule_ids.
struct PipelineRunRow {
    std::string run_id;
    std::string pipeline_id;
    std::string mode;
    std::string status;
    std::string summary_json;
    std::optional<std::string> quarantine_partition;
    std::string created_at;
    std::optional<std::string> run_target_id;
    std::optional<std::string> external_job_id;
    std::optional<std::string> last_polled_at;

    static const RecordSchema<PipelineRunRow>& schema();
};

struct PipelineRunLogRow {
    std::int64_t id = 0;
    std::string run_id;
    std::int64_t seq = 0;
    std::string level;
    std::string message;
    std::string detail_json;
    std::string created_at;

    static const RecordSchema<PipelineRunLogRow>& schema();
};

// The first six columns of dq_run_reports, not the four added later.
struct DqRunReportRow {
    std::int64_t id = 0;
    std::string run_id;
    std::string rule_id;
    std::int64_t passed = 0;
    std::string details_json;
    std::string created_at;

    static const RecordSchema<DqRunReportRow>& schema();
};

// Read only; never sent to the page.
struct AnomalyRuleRow {
    std::string rule_id;
    std::string target_pipeline_id;
    std::string metric;
    std::string condition;
    double threshold_value = 0.0;
    std::string severity;
    std::string created_at;

    static const RecordSchema<AnomalyRuleRow>& schema();
};

struct AnomalyAlertRow {
    std::string alert_id;
    std::string rule_id;
    std::string run_id;
    std::string message;
    std::string created_at;

    static const RecordSchema<AnomalyAlertRow>& schema();
};

}  // namespace varnoth::memory
