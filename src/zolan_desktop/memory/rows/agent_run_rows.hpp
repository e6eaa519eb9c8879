// Records of the agent-run tables and of the benchmark table, and the KPI baseline the release
// gate computes from LLM usage and benchmarks. Only the trace span, the benchmark row and the
// baseline are written as JSON; the other run records are shown through the run feature's views.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

struct AgentRunRow {
    std::string run_id;
    std::string goal;
    std::string schema_signature;
    std::string lane;
    std::string status;
    std::int64_t require_human_approval = 0;
    std::optional<std::string> last_error;
    std::optional<std::string> context_bundle_hash;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<AgentRunRow>& schema();
};

struct AgentStepRow {
    std::string run_id;
    std::int64_t step_index = 0;
    std::string title;
    std::string tool_name;
    std::string input_json;
    std::optional<std::string> output_json;
    std::string status;
    std::int64_t approval_required = 0;
    std::int64_t approved = 0;
    std::int64_t retry_count = 0;
    std::optional<std::string> error_message;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<AgentStepRow>& schema();
};

struct AgentStepArtifactRow {
    std::string run_id;
    std::int64_t step_index = 0;
    std::int64_t attempt_index = 0;
    std::string phase;
    std::string payload_json;
    std::string created_at;

    static const RecordSchema<AgentStepArtifactRow>& schema();
};

struct AgentCheckpointRow {
    std::int64_t id = 0;
    std::string run_id;
    std::string name;
    std::int64_t step_index = 0;
    std::optional<std::string> note;
    std::string snapshot_json;
    std::string created_at;

    static const RecordSchema<AgentCheckpointRow>& schema();
};

struct AgentEventRow {
    std::string run_id;
    std::optional<std::int64_t> step_index;  // absent for events of the whole run
    std::string event_type;
    std::string payload_json;
    std::string created_at;

    static const RecordSchema<AgentEventRow>& schema();
};

struct AgentTraceSpanRow {
    std::int64_t id = 0;
    std::string run_id;
    std::optional<std::int64_t> step_index;
    std::string tool_name;
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> finished_at_ms;
    std::optional<std::int64_t> duration_ms;
    std::string payload_json;
    std::string created_at;

    static const RecordSchema<AgentTraceSpanRow>& schema();
};

struct Phase0BenchmarkRow {
    std::string suite;
    std::string scenario;
    std::string metric_name;
    double metric_value = 0.0;
    std::string metric_unit;
    std::int64_t success = 0;
    std::string created_at;

    static const RecordSchema<Phase0BenchmarkRow>& schema();
};

// Computed, not stored: LLM calls of the last 14 days and benchmark rows of the last 30 days.
struct Phase0KpiBaseline {
    double llm_cost_per_call_usd = 0.0;
    double llm_success_rate = 0.0;
    double llm_sql_validity_rate = 0.0;
    std::int64_t llm_p95_latency_ms = 0;
    double benchmark_dashboard_refresh_ms = 0.0;
    double benchmark_end_to_end_ms = 0.0;

    static const RecordSchema<Phase0KpiBaseline>& schema();
};

}  // namespace varnoth::memory
