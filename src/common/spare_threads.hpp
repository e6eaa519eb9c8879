// Runs each task at once on a thread of its own, reusing threads whose earlier task has ended:
// a task never waits behind another (a long query must not hold up the next), and starting one
// wakes a thread that is already there instead of creating a new one, which a busy machine
// schedules late.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace varnoth {

class SpareThreads {
public:
    // At most `max_idle` threads wait for work; one that waited `idle_for` without any ends.
    SpareThreads(size_t max_idle, std::chrono::milliseconds idle_for);
    // Threads are detached and use the object while they live: keep it for the whole process.
    ~SpareThreads() = delete;
    SpareThreads(const SpareThreads&) = delete;
    SpareThreads& operator=(const SpareThreads&) = delete;

    // Starts `task` now, on an idle thread or a new one. A task's exception is logged, not thrown.
    void run(std::function<void()> task);

    // Threads waiting for work right now.
    size_t idle() const;

private:
    struct Waiting;
    void serve(std::function<void()> task);

    const size_t max_idle_;
    const std::chrono::milliseconds idle_for_;
    mutable std::mutex mutex_;
    std::vector<Waiting*> idle_;  // the most recently used last
};

// The process-wide spare threads for short work that runs beside a command's own (a few idle
// threads kept for a minute).
SpareThreads& spare_threads();

}  // namespace varnoth
