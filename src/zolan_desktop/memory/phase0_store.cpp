/*
 * Appends benchmark measurements, lists them, and condenses recent activity into one KPI reading.
 * A request parsed from JSON becomes one phase0_benchmarks row, which the list and the baseline
 * later read. The baseline runs three aggregate queries in turn on one connection, two over
 * llm_usage_logs and one over phase0_benchmarks. It returns the figures together with the row
 * counts behind them, so that a zero can be told from missing data.
 */
#include "memory/phase0_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/request_fields.hpp"
#include "memory/row_record.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

// Integers of the aggregates are clamped below at 0.
std::int64_t count_of(const Statement& rows, const char* column) { return std::max<std::int64_t>(rows.int64(column), 0); }

// A share between two counts: 3 of 4 gives 0.75. An empty whole gives 0.0 instead of dividing by
// zero.
double ratio(std::int64_t part, std::int64_t whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

Phase0BenchmarkRequest Phase0BenchmarkRequest::from_json(const Json& value) {
    Phase0BenchmarkRequest r;
    r.suite = request_text(value, "suite");
    r.scenario = request_text(value, "scenario");
    r.metric_name = request_text(value, "metric_name");
    r.metric_value = request_real(value, "metric_value");
    r.metric_unit = request_text(value, "metric_unit");
    // Absent means success; null is refused like any other non-boolean.
    if (value.contains("success")) r.success = FieldCodec<bool>::parse(value["success"]);
    return r;
}

void record_phase0_benchmark(const KnowledgeBase& kb, const Phase0BenchmarkRequest& request) {
    kb.acquire()->execute(
        "INSERT INTO phase0_benchmarks (suite, scenario, metric_name, metric_value, metric_unit, success) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {request.suite, request.scenario, request.metric_name, request.metric_value, request.metric_unit,
         request.success ? 1 : 0});
}

std::vector<Phase0BenchmarkRow> list_phase0_benchmarks(const KnowledgeBase& kb, std::optional<std::int64_t> limit) {
    // The lower bound matters as much as the upper: SQLite reads a negative LIMIT as no limit at
    // all. A limit of -5 becomes 1 and 5000 becomes 1000.
    const std::int64_t wanted = std::clamp<std::int64_t>(limit.value_or(200), 1, 1000);
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT suite, scenario, metric_name, metric_value, metric_unit, success, created_at FROM phase0_benchmarks "
        "ORDER BY created_at DESC LIMIT ?1",
        {wanted});
    std::vector<Phase0BenchmarkRow> out;
    while (rows.next()) out.push_back(read_record<Phase0BenchmarkRow>(rows));
    return out;
}

Phase0KpiReading read_phase0_kpi_baseline(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    Phase0KpiReading reading;
    // Both are references into `reading`, so filling them fills the returned value.
    Phase0KpiBaseline& b = reading.baseline;
    Phase0KpiSamples& n = reading.samples;
    {
        // LIKE ignores ASCII case and "_" matches any character: the figure counts every
        // successful call whose operation label looks like "generate_sql".
        auto rows = conn->query(
            "SELECT COALESCE(COUNT(*), 0) AS total_calls, "
            "COALESCE(SUM(CASE WHEN success = 1 THEN 1 ELSE 0 END), 0) AS successful_calls, "
            "COALESCE(SUM(total_cost_usd), 0.0) AS total_cost, "
            "COALESCE(SUM(CASE WHEN operation LIKE '%generate_sql%' AND success = 1 THEN 1 ELSE 0 END), 0) AS sql_success, "
            "COALESCE(SUM(CASE WHEN operation LIKE '%generate_sql%' THEN 1 ELSE 0 END), 0) AS sql_total "
            "FROM llm_usage_logs WHERE created_at >= datetime('now', '-14 day')");
        // An aggregate query without GROUP BY yields exactly one row even over an empty table, so
        // the step's result needs no check. The same holds for the two queries below.
        rows.next();
        n.llm_calls = count_of(rows, "total_calls");
        n.sql_calls = count_of(rows, "sql_total");
        // The cost sums failed calls too and is divided by all calls: 0.50 USD over 20 calls gives
        // 0.025. A negative total counts as 0.
        b.llm_cost_per_call_usd = n.llm_calls > 0 ? std::max(rows.real("total_cost"), 0.0) / static_cast<double>(n.llm_calls) : 0.0;
        b.llm_success_rate = ratio(count_of(rows, "successful_calls"), n.llm_calls);
        // The divisor is the number of SQL-labelled calls, not of all calls: 8 successes among 10
        // such calls give 0.8, however many other calls were logged.
        b.llm_sql_validity_rate = ratio(count_of(rows, "sql_success"), n.sql_calls);
    }
    {
        // Sorts the latencies and skips 95 % of them, rounded down: with 30 calls the offset is 28
        // (from 28.5), which picks the 29th smallest. The offset stays below the count while there
        // are rows; with none, MAX yields NULL and COALESCE turns it into 0. Both time filters
        // must stay the same, or the offset would be computed over another set of rows.
        auto rows = conn->query(
            "SELECT COALESCE(MAX(latency_ms), 0) AS p95_latency_ms FROM (SELECT latency_ms FROM llm_usage_logs "
            "WHERE created_at >= datetime('now', '-14 day') ORDER BY latency_ms ASC LIMIT 1 OFFSET "
            "(SELECT CAST(COUNT(*) * 0.95 AS INTEGER) FROM llm_usage_logs WHERE created_at >= datetime('now', '-14 day')))");
        rows.next();
        b.llm_p95_latency_ms = count_of(rows, "p95_latency_ms");
    }
    {
        // CASE without ELSE gives NULL for other metrics, and AVG skips NULL, so each average
        // covers its own metric only: dashboard values 100 and 300 beside an end-to-end value of
        // 900 give 200 and 900. SUM over a comparison adds 1 per matching row and so counts them.
        auto rows = conn->query(
            "SELECT COALESCE(AVG(CASE WHEN metric_name = 'dashboard_refresh_ms' THEN metric_value END), 0.0) AS dashboard_refresh_ms, "
            "COALESCE(AVG(CASE WHEN metric_name = 'end_to_end_ms' THEN metric_value END), 0.0) AS end_to_end_ms, "
            "COALESCE(SUM(metric_name = 'dashboard_refresh_ms'), 0) AS dashboard_rows, "
            "COALESCE(SUM(metric_name = 'end_to_end_ms'), 0) AS end_to_end_rows "
            "FROM phase0_benchmarks WHERE created_at >= datetime('now', '-30 day')");
        rows.next();
        b.benchmark_dashboard_refresh_ms = std::max(rows.real("dashboard_refresh_ms"), 0.0);
        b.benchmark_end_to_end_ms = std::max(rows.real("end_to_end_ms"), 0.0);
        n.dashboard_refresh_rows = count_of(rows, "dashboard_rows");
        n.end_to_end_rows = count_of(rows, "end_to_end_rows");
    }
    return reading;
}

}  // namespace varnoth::memory
