// How a run moves on and ends. It runs while a step is runnable or waits for a person; with
// nothing left it ends "completed", unless a step failed or was rejected and nothing re-queued it
// since: then it stays "failed" with the lowest such step's error (a rejected one's is the
// rejection, whatever it failed with before). A step found "running" by the holder of the run's
// lock was left so by a call that ended mid-step, and fails.
#pragma once
#include "memory/rows/agent_run_rows.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {

namespace memory {
class Connection;
}

inline constexpr const char* kStepRejectedError = "Step rejected by human reviewer";
inline constexpr const char* kStepInterruptedError = "Step interrupted before it finished: the app running it stopped";

// The lowest step that is runnable or waiting for a person.
std::optional<memory::AgentStepRow> next_step(const std::vector<memory::AgentStepRow>& steps);

// Nothing left to run: "failed" with the deciding step's error, else "completed" and the event
// "run_completed".
void finish_run(memory::Connection& conn, const std::string& run_id);
// "running" while a step is left to run or to approve, otherwise finish_run.
void finish_or_continue(memory::Connection& conn, const std::string& run_id);

// Only under the run's lock: marks each step left "running" failed, with its event, and the run
// failed; child runs it was driving that have not ended fail too, with their steps left
// "running". False when the run itself had no such step.
bool fail_interrupted_steps(memory::Connection& conn, const std::string& run_id);

}  // namespace varnoth
