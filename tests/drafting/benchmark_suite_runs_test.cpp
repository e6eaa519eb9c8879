// The benchmark suite through real agent runs on a scripted loopback model: approval is off for
// the suite's runs, so a goal asking for a change must still leave only a pending proposal.
#include "agent_fixture.hpp"

namespace varnoth::testing {
namespace {

class BenchmarkSuiteRuns : public AgentTest {};

TEST_F(BenchmarkSuiteRuns, EachGoalIsOneRunRecordedWithItsOutcome) {
    use_orders_folder();
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}})}));
    reply(R"({"replan":false,"reasoning":"ok","inject_steps":[]})");
    reply(director_plan({tool("no.such_tool")}));
    reply(director_plan({tool("dq.propose_rule", {{"dataset_id", "orders"}, {"rule", {{"expectation", "not_null"}, {"column", "id"}}}})}));
    Json rows = ok("run_analytics_benchmark_suite",
                   {{"schemaJson", kSchema}, {"goals", {"sample the orders", "use a tool that does not exist", "add a rule"}}});
    std::map<std::string, int64_t> success;
    for (const auto& r : rows) {
        EXPECT_EQ(r["suite"], "phase0");
        EXPECT_GE(r["metric_value"].get<double>(), 0.0);
        success[r["scenario"]] = r["success"];
    }
    EXPECT_EQ(success, (std::map<std::string, int64_t>{{"goal_1", 1}, {"goal_2", 0}, {"goal_3", 1}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_runs"), 3);

    // The change was only proposed: one pending proposal, no rule in force.
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals WHERE status = 'pending'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals WHERE status <> 'pending'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules"), 0);

    EXPECT_NE(error("run_analytics_benchmark_suite", {{"schemaJson", kSchema}, {"goals", {1}}}).find("expected a string"),
              std::string::npos);
}

}  // namespace
}  // namespace varnoth::testing
