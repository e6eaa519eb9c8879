#include "runs/run_lock.hpp"

#include <chrono>
#include <thread>

namespace varnoth::runs {

namespace {

constexpr const char* kLockFolder = ".run-locks";

}  // namespace

std::optional<RunLock> RunLock::try_take(const KnowledgeBase& kb, const std::string& run_id) {
    auto file = memory::LockFile::try_take(kb, kLockFolder, run_id);
    if (!file) return std::nullopt;
    return RunLock(std::move(*file));
}

std::optional<RunLock> RunLock::take_within(const KnowledgeBase& kb, const std::string& run_id, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (auto lock = try_take(kb, run_id)) return lock;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace varnoth::runs
