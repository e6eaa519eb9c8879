// The analytics benchmark suite: one agent run per goal, advanced by at most six step calls, each
// goal's time recorded as an end_to_end_ms measurement of suite "phase0".
#pragma once
#include "common/json.hpp"
#include "memory/phase0_store.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;
class KnowledgeBase;
class LlmState;

namespace outcomes {

// The two agent-run operations the suite drives; each returns the run view ({"run_id", "status",
// ...}) or throws.
struct AgentRunOps {
    std::function<Json(const std::string& goal, const std::string& schema_json)> create;
    std::function<Json(const std::string& run_id, const std::string& schema_json)> step;
};

// The real agent runs, created with human approval off: change tools still only queue proposals.
AgentRunOps live_agent_runs(AppState& app, LlmState& llm);

using MillisecondClock = std::function<std::int64_t()>;

// Each goal is timed from its own start; `success` is 1 only when its run ended "completed". Stops
// at the first failure with that failure (rows of earlier goals stay). Returns the newest 200 rows
// of every suite.
std::vector<memory::Phase0BenchmarkRow> run_analytics_benchmark_suite(const KnowledgeBase& kb, const AgentRunOps& runs,
                                                                      const std::string& schema_json,
                                                                      const std::vector<std::string>& goals,
                                                                      const MillisecondClock& clock);

}  // namespace outcomes
}  // namespace varnoth
