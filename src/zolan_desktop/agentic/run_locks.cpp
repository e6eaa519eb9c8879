/*
 * Both ways of locking resolve the run to its top run first, so parent and child contend for one
 * lock file; the first waits for it, the second gives up at once.
 */
#include "agentic/run_locks.hpp"

#include "agentic/sub_agents.hpp"

namespace varnoth {

namespace {

constexpr const char* kLockFolder = ".agent-run-locks";

}  // namespace

AgentRunLock lock_agent_run(const KnowledgeBase& kb, const std::string& run_id) {
    return AgentRunLock(memory::LockFile::take(kb, kLockFolder, top_run_id(run_id)));
}

std::optional<AgentRunLock> try_lock_agent_run(const KnowledgeBase& kb, const std::string& run_id) {
    auto file = memory::LockFile::try_take(kb, kLockFolder, top_run_id(run_id));
    if (!file) return std::nullopt;
    return AgentRunLock(std::move(*file));
}

}  // namespace varnoth
