// An exclusive lock on a file beside the knowledge base, so that every process that opens the
// same knowledge base, under any name that links to it, finds the same locks. The operating system drops a lock when its holder
// ends, even by SIGKILL. Two opens of one lock exclude each other within a process too.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

class LockFile {
public:
    // `folder` names a set of locks beside the knowledge base (".run-locks"); `key` is any text,
    // its digest names the file. Nothing when a live holder has it. Throws Error when the lock
    // file cannot be opened or locked.
    static std::optional<LockFile> try_take(const KnowledgeBase& kb, std::string_view folder, const std::string& key);
    // Waits for the lock as long as its holder keeps it; a worker of a pool gives its place back
    // meanwhile (WorkerPool::wait_aside).
    static LockFile take(const KnowledgeBase& kb, std::string_view folder, const std::string& key);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // Releases the lock and leaves its file.
    ~LockFile();

    // Removes the file while still holding it, then releases: for a lock no one needs to find
    // again. A caller that opened the file meanwhile takes a new one instead.
    void release_and_remove();

private:
    LockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    static std::optional<LockFile> take_path(std::string path, bool wait);

    int fd_ = -1;
    std::string path_;
};

}  // namespace varnoth::memory
