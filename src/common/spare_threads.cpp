#include "common/spare_threads.hpp"

#include "common/thread_stacks.hpp"
#include "common/worker_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace varnoth {

// An idle thread's mailbox, on that thread's stack: it is in `idle_` only while the thread waits.
struct SpareThreads::Waiting {
    std::condition_variable wake;
    std::function<void()> task;
};

SpareThreads::SpareThreads(size_t max_idle, std::chrono::milliseconds idle_for)
    : max_idle_(max_idle), idle_for_(idle_for) {
    use_work_thread_stacks();  // query jobs run here
}

void SpareThreads::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            // The thread that went idle last: its stack and caches are the warmest.
            Waiting* waiting = idle_.back();
            idle_.pop_back();
            waiting->task = std::move(task);
            waiting->wake.notify_one();
            return;
        }
    }
    std::thread([this, task = std::move(task)]() mutable { serve(std::move(task)); }).detach();
}

size_t SpareThreads::idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void SpareThreads::serve(std::function<void()> task) {
    Waiting waiting;
    for (;;) {
        run_logged(task);
        task = nullptr;  // what the task held is released before the thread waits
        std::unique_lock lock(mutex_);
        if (idle_.size() >= max_idle_) return;
        idle_.push_back(&waiting);
        if (!waiting.wake.wait_for(lock, idle_for_, [&] { return static_cast<bool>(waiting.task); })) {
            idle_.erase(std::find(idle_.begin(), idle_.end(), &waiting));
            return;
        }
        task = std::move(waiting.task);
        waiting.task = nullptr;
    }
}

SpareThreads& spare_threads() {
    // Enough idle for one query job's own: the job, its call under the deadline, up to four
    // writers of its answer's text and the heap warmed after it, so none is made afresh each time.
    static SpareThreads* threads = new SpareThreads(8, std::chrono::seconds(60));  // lives until exit
    return *threads;
}

}  // namespace varnoth
