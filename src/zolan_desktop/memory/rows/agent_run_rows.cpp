/*
 * Builds the field tables that let generic record code handle the run, benchmark and KPI structs
 * without per-struct read or write code. Each schema() pairs field names with pointers to members,
 * so the table holds no row data and serves every instance of its struct. The tables are
 * function-local statics: the first call builds one, later calls return the same object. The
 * methods don't depend on each other and can be called in any order. Every table here uses
 * snake_case keys, so the listed names already have the key form.
 */
#include "zolan_desktop/memory/rows/agent_run_rows.hpp"

namespace varnoth::memory {

// The compiler doesn't tie a name to its pointer. Pairing "goal" with &R::lane would still
// compile, since both are std::string, and would put values under the wrong name. A new struct
// member takes no part in the mapping until it is listed here.
const RecordSchema<AgentRunRow>& AgentRunRow::schema() {
    using R = AgentRunRow;
    // C++ guarantees one initialization of a local static even when several threads make the first
    // call together; the others wait until it is built.
    static const RecordSchema<R> s("AgentRunRow", KeyStyle::snake_case,
                                   {
                                       {"run_id", &R::run_id},
                                       {"goal", &R::goal},
                                       {"schema_signature", &R::schema_signature},
                                       {"lane", &R::lane},
                                       {"status", &R::status},
                                       {"require_human_approval", &R::require_human_approval},
                                       {"last_error", &R::last_error},
                                       {"context_bundle_hash", &R::context_bundle_hash},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    // The reference stays valid after the call because the object has static storage, so callers
    // can hold it without owning it.
    return s;
}

// approval_required, approved and retry_count are all std::int64_t, so a swap among them would go
// unnoticed by the compiler. Only output_json and error_message are optional; a step can be held
// without either, but input_json is a plain string and has no absent state.
const RecordSchema<AgentStepRow>& AgentStepRow::schema() {
    using R = AgentStepRow;
    static const RecordSchema<R> s("AgentStepRow", KeyStyle::snake_case,
                                   {
                                       {"run_id", &R::run_id},
                                       {"step_index", &R::step_index},
                                       {"title", &R::title},
                                       {"tool_name", &R::tool_name},
                                       {"input_json", &R::input_json},
                                       {"output_json", &R::output_json},
                                       {"status", &R::status},
                                       {"approval_required", &R::approval_required},
                                       {"approved", &R::approved},
                                       {"retry_count", &R::retry_count},
                                       {"error_message", &R::error_message},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

// Here step_index and attempt_index are both plain integers starting at 0, so a default-built
// record can't be told apart from one for step 0, attempt 0.
const RecordSchema<AgentStepArtifactRow>& AgentStepArtifactRow::schema() {
    using R = AgentStepArtifactRow;
    static const RecordSchema<R> s("AgentStepArtifactRow", KeyStyle::snake_case,
                                   {
                                       {"run_id", &R::run_id},
                                       {"step_index", &R::step_index},
                                       {"attempt_index", &R::attempt_index},
                                       {"phase", &R::phase},
                                       {"payload_json", &R::payload_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

// id is an integer while run_id is text, so the two can't be interchanged. The note is the one
// optional field.
const RecordSchema<AgentCheckpointRow>& AgentCheckpointRow::schema() {
    using R = AgentCheckpointRow;
    static const RecordSchema<R> s("AgentCheckpointRow", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"run_id", &R::run_id},
                                       {"name", &R::name},
                                       {"step_index", &R::step_index},
                                       {"note", &R::note},
                                       {"snapshot_json", &R::snapshot_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

// step_index is optional here, unlike in the step, artifact and checkpoint records: an event of
// the whole run leaves it empty, which differs from 0, a valid index value.
const RecordSchema<AgentEventRow>& AgentEventRow::schema() {
    using R = AgentEventRow;
    static const RecordSchema<R> s("AgentEventRow", KeyStyle::snake_case,
                                   {
                                       {"run_id", &R::run_id},
                                       {"step_index", &R::step_index},
                                       {"event_type", &R::event_type},
                                       {"payload_json", &R::payload_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

// finished_at_ms and duration_ms are optional while started_at_ms is not, so a span can be held
// with only its start. The duration is a field of its own and isn't derived here from the two
// times: with a start of 1000 and a finish of 1250, duration_ms still has to be set to 250 by
// whoever fills the record.
const RecordSchema<AgentTraceSpanRow>& AgentTraceSpanRow::schema() {
    using R = AgentTraceSpanRow;
    static const RecordSchema<R> s("AgentTraceSpanRow", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"run_id", &R::run_id},
                                       {"step_index", &R::step_index},
                                       {"tool_name", &R::tool_name},
                                       {"started_at_ms", &R::started_at_ms},
                                       {"finished_at_ms", &R::finished_at_ms},
                                       {"duration_ms", &R::duration_ms},
                                       {"payload_json", &R::payload_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

// metric_value is the only double. Its meaning depends on metric_unit, so the two entries belong
// together whenever a row is read or written.
const RecordSchema<Phase0BenchmarkRow>& Phase0BenchmarkRow::schema() {
    using R = Phase0BenchmarkRow;
    static const RecordSchema<R> s("Phase0BenchmarkRow", KeyStyle::snake_case,
                                   {
                                       {"suite", &R::suite},
                                       {"scenario", &R::scenario},
                                       {"metric_name", &R::metric_name},
                                       {"metric_value", &R::metric_value},
                                       {"metric_unit", &R::metric_unit},
                                       {"success", &R::success},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

// These fields come from a computation, not from a table row. None is optional and all start at
// zero, so a reader of the record can't distinguish a measured 0.0 from a value that was never
// set.
const RecordSchema<Phase0KpiBaseline>& Phase0KpiBaseline::schema() {
    using R = Phase0KpiBaseline;
    static const RecordSchema<R> s("Phase0KpiBaseline", KeyStyle::snake_case,
                                   {
                                       {"llm_cost_per_call_usd", &R::llm_cost_per_call_usd},
                                       {"llm_success_rate", &R::llm_success_rate},
                                       {"llm_sql_validity_rate", &R::llm_sql_validity_rate},
                                       {"llm_p95_latency_ms", &R::llm_p95_latency_ms},
                                       {"benchmark_dashboard_refresh_ms", &R::benchmark_dashboard_refresh_ms},
                                       {"benchmark_end_to_end_ms", &R::benchmark_end_to_end_ms},
                                   });
    return s;
}

}  // namespace varnoth::memory
