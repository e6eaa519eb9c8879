// The lock a live local run holds, named after its run id, so that a poll from this or any other
// process on the same knowledge base never runs a run that is already running. The operating
// system drops it when its holder dies, even by SIGKILL, so the next poll can take the run over.
#pragma once
#include "memory/lock_file.hpp"

#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

class RunLock {
public:
    // Takes the lock without waiting; nothing when a live holder has it. Throws Error when the
    // lock file cannot be opened.
    static std::optional<RunLock> try_take(const KnowledgeBase& kb, const std::string& run_id);
    // Waits up to `timeout_ms` for it.
    static std::optional<RunLock> take_within(const KnowledgeBase& kb, const std::string& run_id, int timeout_ms);

    // Lets go of a run that has ended, which no one will execute again.
    void release_ended() { file_.release(); }

private:
    explicit RunLock(memory::LockFile file) : file_(std::move(file)) {}
    memory::LockFile file_;
};

}  // namespace varnoth::runs
