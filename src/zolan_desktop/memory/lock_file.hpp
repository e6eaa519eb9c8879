// An exclusive lock beside the knowledge base, so that every process that opens the same
// knowledge base, under any name that links to it, finds the same locks. The operating system
// drops a lock when its holder ends, even by SIGKILL. Two takes of one lock exclude each other
// within a process too.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

// The folder of the locks live pipeline-run executions hold, one per run id.
inline constexpr std::string_view kPipelineRunLocks = ".run-locks";

class LockFile {
public:
    // `folder` names a set of locks beside the knowledge base (".run-locks"); `key` is any text.
    // Nothing when a live holder has it. Throws Error when the lock cannot be opened or taken.
    static std::optional<LockFile> try_take(const KnowledgeBase& kb, std::string_view folder, const std::string& key);
    // Waits for the lock as long as its holder keeps it; a worker of a pool gives its place back
    // meanwhile (WorkerPool::wait_aside).
    static LockFile take(const KnowledgeBase& kb, std::string_view folder, const std::string& key);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();  // releases the lock

    void release();  // before the end of its scope

private:
    explicit LockFile(int fd) : fd_(fd) {}
    static std::optional<LockFile> take_at(const KnowledgeBase& kb, std::string_view folder, const std::string& key,
                                           bool wait);

    int fd_ = -1;
};

}  // namespace varnoth::memory
