/*
 * Takes a run's lock as a file lock keyed by the run id, either in one attempt or by repeating
 * that attempt every 20 ms until a steady-clock deadline.
 */
#include "runs/run_lock.hpp"

#include "common/worker_pool.hpp"

#include <chrono>
#include <thread>

namespace varnoth::runs {

std::optional<RunLock> RunLock::try_take(const KnowledgeBase& kb, const std::string& run_id) {
    auto file = memory::LockFile::try_take(kb, memory::kPipelineRunLocks, run_id);
    if (!file) return std::nullopt;
    return RunLock(std::move(*file));
}

std::optional<RunLock> RunLock::take_within(const KnowledgeBase& kb, const std::string& run_id, int timeout_ms) {
    if (auto lock = try_take(kb, run_id)) return lock;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::optional<RunLock> lock;
    // Seconds of waiting for the run to stop: its worker is given back meanwhile.
    WorkerPool::wait_aside([&] {
        // The lock is tried before the clock is read, so the last sleep is followed by one more
        // attempt.
        while (!(lock = try_take(kb, run_id)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    return lock;
}

}  // namespace varnoth::runs
