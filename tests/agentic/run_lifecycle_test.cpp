// How a run ends when a reviewer rejected a step and when a step waits behind a re-queued one.
#include "agent_fixture.hpp"

#include <algorithm>

namespace varnoth::testing {
namespace {

const std::string kRejected = "Step rejected by human reviewer";

class RunLifecycle : public AgentTest {
protected:
    // Another app on the same file: a handle of its own, as after a restart.
    void reopen() {
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
        runtime_->app->knowledge_base->set(kb_);
    }
    static Json decide(const std::string& id, std::int64_t index, bool approved) {
        return ok("approve_agent_step", {{"request", {{"run_id", id}, {"step_index", index}, {"approved", approved}}}});
    }
    static long completions(const Json& view) {
        auto types = event_types(view);
        return std::count(types.begin(), types.end(), "run_completed");
    }
    // Steps that need neither an engine nor a model.
    static std::vector<Json> audit_steps(int n) { return std::vector<Json>(n, tool("audit.emit", {{"event_type", "x"}})); }
};

// A rejected step that nothing re-queued keeps the run failed, as a failed step does, whichever
// step it is and across a restart; a retry of it lets the run complete.
TEST_F(RunLifecycle, ARejectedStepKeepsTheRunFailedUntilItIsRequeued) {
    struct Case {
        const char* label;
        std::int64_t rejected;
        bool restart;
    };
    for (const Case& c : {Case{"middle step", 4, false}, Case{"last step, after a restart", 5, true}}) {
        SCOPED_TRACE(c.label);
        reply(director_plan(audit_steps(5)));
        const std::string id = create("q")["run_id"];
        for (std::int64_t i = 1; i < c.rejected; ++i) EXPECT_EQ(step(id)["steps"][i - 1]["status"], "completed");
        EXPECT_EQ(decide(id, c.rejected, false)["status"], "failed");
        if (c.restart) reopen();
        for (int call = 0; call < 2; ++call) {
            Json view = step(id);  // runs what is left, then nothing
            EXPECT_EQ(view["status"], "failed");
            EXPECT_EQ(view["last_error"], kRejected);
            EXPECT_EQ(view["steps"][c.rejected - 1]["status"], "rejected");
            EXPECT_EQ(view["steps"][4]["status"], c.rejected == 5 ? "rejected" : "completed");
            EXPECT_EQ(completions(view), 0);
        }
        ok("retry_agent_step", {{"request", {{"run_id", id}, {"step_index", c.rejected}}}});
        Json done = step(id);
        EXPECT_EQ(done["status"], "completed");
        EXPECT_EQ(done["last_error"], nullptr);
        EXPECT_EQ(completions(done), 1);
    }
}

// A step re-queued before one that waits for a person does not end the run: it goes on to wait.
TEST_F(RunLifecycle, AWaitingStepIsNotSkippedWhenAnEarlierStepRunsAgain) {
    reply(director_plan({tool("catalog.list_datasets"), tool("audit.emit", {{"event_type", "x"}})}));
    const std::string id = create("q", true)["run_id"];
    EXPECT_EQ(step(id)["status"], "running");
    EXPECT_EQ(step(id)["status"], "waiting_approval");
    ok("edit_agent_step_plan", {{"request", {{"run_id", id}, {"step_index", 1}, {"reset_from_step", false}}}});
    Json rerun = step(id);
    EXPECT_EQ(rerun["steps"][0]["status"], "completed");
    EXPECT_EQ(rerun["status"], "running");
    EXPECT_EQ(completions(rerun), 0);
    EXPECT_EQ(step(id)["status"], "waiting_approval");
}

}  // namespace
}  // namespace varnoth::testing
