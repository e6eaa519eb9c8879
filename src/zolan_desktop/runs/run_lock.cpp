#include "runs/run_lock.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pool.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varnoth::runs {

namespace {

// Next to the knowledge base, so every process that opens it finds the same locks. The run id
// is user-influenced text; its digest makes a safe file name.
std::string lock_path(const KnowledgeBase& kb, const std::string& run_id) {
    const std::string dir = kb.pool()->file().string() + ".run-locks";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("cannot create the run lock folder: " + std::string(std::strerror(errno)));
    return dir + "/" + crypto::sha256_hex(run_id).substr(0, 32) + ".lock";
}

}  // namespace

std::optional<RunLock> RunLock::try_take(const KnowledgeBase& kb, const std::string& run_id) {
    std::string path = lock_path(kb, run_id);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Error("cannot open the run lock: " + std::string(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return RunLock(fd, std::move(path));
}

std::optional<RunLock> RunLock::take_within(const KnowledgeBase& kb, const std::string& run_id, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (auto lock = try_take(kb, run_id)) return lock;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

void RunLock::release_ended() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace varnoth::runs
