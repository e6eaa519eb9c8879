// A fixed pool of worker threads: command handlers and background tasks run here as plain
// functions. Tasks never block the event-loop thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varnoth {

class WorkerPool {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();  // finishes queued tasks, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);
    size_t size() const { return threads_.size(); }
    size_t idle() const;  // threads waiting for a task

    // Runs `wait`, a wait for another call that may last as long as that call's work (a run's
    // lock), with the calling thread's place in its pool given back: meanwhile a stand-in thread
    // takes the pool's queued tasks, so calls waiting in line cannot leave every other command
    // unanswered. Off a pool's threads it only waits.
    static void wait_aside(const std::function<void()>& wait);

private:
    struct Idle {
        std::condition_variable wake;
        bool woken = false;
    };
    void loop();
    void spin_for_task();
    bool stand_in_needed() const;  // under mutex_
    void start_stand_in();
    void stand_in();

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::vector<Idle*> idle_;  // the most recently idle last
    size_t spinning_ = 0;      // threads that just finished a task and look for the next one
    std::atomic<size_t> queued_{0};  // queue_.size(), read by spinning threads without the lock
    bool stopping_ = false;
    size_t waiting_aside_ = 0;  // threads of this pool inside wait_aside
    size_t stand_ins_ = 0;      // stand-in threads taking tasks for them
    std::condition_variable stand_ins_done_;
    std::vector<std::thread> threads_;
};

// Runs a background task; what it throws is logged, so the thread running it lives on.
void run_logged(const std::function<void()>& task);

// The process-wide pool: sized from the core count (at least 4 so a few slow handlers
// cannot starve the rest). Long-lived loops use their own threads instead.
WorkerPool& runtime_pool();

}  // namespace varnoth
