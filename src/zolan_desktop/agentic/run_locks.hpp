// One call at a time per run, in this process and in every other that opens the same knowledge
// base: execution, approval and plan changes of a run wait for each other, so one step never runs
// twice, and a step its holder finds "running" was left so by a call that ended. A child run
// shares its top run's lock, which the parent's step holds while it drives the child.
#pragma once
#include "memory/lock_file.hpp"

#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

class AgentRunLock {
public:
    explicit AgentRunLock(memory::LockFile file) : file_(std::move(file)) {}
    AgentRunLock(AgentRunLock&&) = default;

private:
    memory::LockFile file_;
};

// Waits while another call holds the run.
AgentRunLock lock_agent_run(const KnowledgeBase& kb, const std::string& run_id);
// Nothing while another call holds it.
std::optional<AgentRunLock> try_lock_agent_run(const KnowledgeBase& kb, const std::string& run_id);

}  // namespace varnoth
