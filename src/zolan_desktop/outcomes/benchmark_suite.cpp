/*
 * Times agent runs from start to finish, one goal after another, and records one row per goal. The
 * runs and the clock are passed in as callables, so the measuring loop does not depend on the live
 * agent, which is bound in separately. An exception from a run ends the suite there, with the rows
 * of earlier goals already recorded.
 */
#include "outcomes/benchmark_suite.hpp"

#include "agentic/run_creation.hpp"
#include "agentic/step_execution.hpp"
#include "app/app_state.hpp"
#include "common/json_member.hpp"

#include <algorithm>

namespace varnoth::outcomes {

namespace {

// Bounds the work per goal. A run that has not completed by its sixth step is recorded with
// success false, though its time still counts.
constexpr int kMaxStepCalls = 6;

}  // namespace

// Both callables hold references to app and llm, so these must outlive the returned object.
AgentRunOps live_agent_runs(AppState& app, LlmState& llm) {
    return {[&app, &llm](const std::string& goal, const std::string& schema_json) {
                return Json::parse(create_agent_run(app, llm, AgentRunCreateRequest{goal, schema_json, false}));
            },
            [&app, &llm](const std::string& run_id, const std::string& schema_json) {
                return Json::parse(execute_agent_next_step(app, llm, AgentExecuteNextRequest{run_id, schema_json}));
            }};
}

std::vector<memory::Phase0BenchmarkRow> run_analytics_benchmark_suite(const KnowledgeBase& kb, const AgentRunOps& runs,
                                                                      const std::string& schema_json,
                                                                      const std::vector<std::string>& goals,
                                                                      const MillisecondClock& clock) {
    for (size_t i = 0; i < goals.size(); ++i) {
        const std::int64_t started = std::max<std::int64_t>(clock(), 0);
        Json view = runs.create(goals[i], schema_json);
        const std::string run_id = view.value("run_id", std::string());
        std::string status;  // the creation's status is not consulted: the run gets at least one step call
        for (int calls = 0; calls < kMaxStepCalls && status != "completed" && status != "failed"; ++calls) {
            view = runs.step(run_id, schema_json);
            status = member_text(view, "status");
        }
        const std::int64_t now = clock();
        // A negative reading counts as no time passed, and the max below does the same for a clock
        // that ran backwards: a start at 5000 and an end at 4000 record 0 ms.
        const std::int64_t ended = now < 0 ? started : now;
        memory::Phase0BenchmarkRequest row;
        row.suite = "phase0";
        row.scenario = "goal_" + std::to_string(i + 1);
        row.metric_name = "end_to_end_ms";
        row.metric_value = static_cast<double>(std::max<std::int64_t>(ended - started, 0));
        row.metric_unit = "ms";
        row.success = status == "completed";
        memory::record_phase0_benchmark(kb, row);
    }
    // The result is read back from the knowledge base, not collected in the loop.
    return memory::list_phase0_benchmarks(kb, 200);
}

}  // namespace varnoth::outcomes
