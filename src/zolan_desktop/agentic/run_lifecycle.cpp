#include "agentic/run_lifecycle.hpp"

#include "agentic/sub_agents.hpp"
#include "common/json.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// The run's error while `step` decides it: a rejection, whatever the step failed with before it.
std::optional<std::string> deciding_error(const memory::AgentStepRow& step) {
    if (step.status == "rejected") return std::string(kStepRejectedError);
    return step.error_message;
}

bool fail_running_steps(memory::Connection& conn, const std::string& run_id) {
    bool any = false;
    for (const auto& step : memory::list_agent_steps(conn, run_id)) {
        if (step.status != "running") continue;
        memory::update_agent_step_execution(conn, run_id, step.step_index, "failed", std::nullopt,
                                            std::string(kStepInterruptedError));
        memory::log_agent_event(conn, run_id, step.step_index, "step_failed",
                                Json{{"tool", step.tool_name}, {"error", kStepInterruptedError}}.dump());
        any = true;
    }
    return any;
}

// A child is driven inside a step of its parent, under the same lock: under it no child is being
// driven, so one with a step "running" was cut off with its parent's step. One left with pending
// steps only stays as it is, a run the step executor can still advance.
void fail_interrupted_children(memory::Connection& conn, const std::string& run_id) {
    for (const auto& child : unended_child_run_ids(conn, run_id)) {
        if (fail_running_steps(conn, child))
            memory::update_agent_run_status(conn, child, "failed", std::string(kStepInterruptedError));
        fail_interrupted_children(conn, child);
    }
}

}  // namespace

std::optional<memory::AgentStepRow> next_step(const std::vector<memory::AgentStepRow>& steps) {
    for (const auto& step : steps)
        if (step.status == "pending" || step.status == "approved" || step.status == "waiting_approval") return step;
    return std::nullopt;
}

void finish_run(memory::Connection& conn, const std::string& run_id) {
    if (auto failed = memory::get_first_failed_agent_step(conn, run_id)) {
        memory::update_agent_run_status(conn, run_id, "failed", deciding_error(*failed));
        return;
    }
    memory::update_agent_run_status(conn, run_id, "completed");
    memory::log_agent_event(conn, run_id, std::nullopt, "run_completed", "{}");
}

void finish_or_continue(memory::Connection& conn, const std::string& run_id) {
    if (next_step(memory::list_agent_steps(conn, run_id))) {
        memory::update_agent_run_status(conn, run_id, "running");
    } else {
        finish_run(conn, run_id);
    }
}

bool fail_interrupted_steps(memory::Connection& conn, const std::string& run_id) {
    const bool any = fail_running_steps(conn, run_id);
    fail_interrupted_children(conn, run_id);
    if (any)
        memory::update_agent_run_status(conn, run_id, "failed",
                                        deciding_error(*memory::get_first_failed_agent_step(conn, run_id)));
    return any;
}

}  // namespace varnoth
