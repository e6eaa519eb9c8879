// Benchmark measurements (append-only) and the KPI baseline of the last 14 days of model usage
// and the last 30 days of benchmarks.
#pragma once
#include "memory/rows/agent_run_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

struct Phase0BenchmarkRequest {
    std::string suite;
    std::string scenario;
    std::string metric_name;
    double metric_value = 0;
    std::string metric_unit;
    bool success = true;

    // snake_case keys; `success` optional (null refused); other keys ignored.
    static Phase0BenchmarkRequest from_json(const Json& value);
};

void record_phase0_benchmark(const KnowledgeBase& kb, const Phase0BenchmarkRequest& request);

// Newest first; limit absent means 200, then clamped to 1..1000.
std::vector<Phase0BenchmarkRow> list_phase0_benchmarks(const KnowledgeBase& kb, std::optional<std::int64_t> limit);

// How many rows each baseline figure was computed from: a figure over no rows means "no data".
struct Phase0KpiSamples {
    std::int64_t llm_calls = 0;
    std::int64_t sql_calls = 0;
    std::int64_t dashboard_refresh_rows = 0;
    std::int64_t end_to_end_rows = 0;
};

struct Phase0KpiReading {
    Phase0KpiBaseline baseline;
    Phase0KpiSamples samples;
};

Phase0KpiReading read_phase0_kpi_baseline(const KnowledgeBase& kb);

}  // namespace memory
}  // namespace varnoth
