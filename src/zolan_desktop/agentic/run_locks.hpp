// One call at a time per run: execution, approval and plan changes of the same run wait for each
// other, so one step never runs twice.
#pragma once
#include <memory>
#include <mutex>
#include <string>

namespace varnoth {

struct AgentRunLock {
    std::shared_ptr<std::mutex> mutex;  // kept alive while held
    std::unique_lock<std::mutex> held;
};

AgentRunLock lock_agent_run(const std::string& run_id);

}  // namespace varnoth
