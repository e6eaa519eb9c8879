#include "common/worker_pool.hpp"

#include "common/log.hpp"
#include "common/spare_threads.hpp"
#include "common/thread_stacks.hpp"

#include <chrono>
#include <exception>
#include <system_error>

namespace varnoth {

namespace {

// The pool whose task this thread runs, for wait_aside.
thread_local WorkerPool* t_pool = nullptr;

// Each stand-in is a thread; past this many, a further waiter keeps its place in the pool.
constexpr size_t kMaxStandIns = 64;

}  // namespace

WorkerPool::WorkerPool(size_t threads) {
    if (threads == 0) threads = 1;
    use_work_thread_stacks();  // handlers run DuckDB's readers, which recurse with the data
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Idle* idle : idle_) idle->woken = true, idle->wake.notify_one();
        idle_.clear();
    }
    for (auto& t : threads_) t.join();
    // Stand-ins use the pool until they find its queue empty.
    std::unique_lock lock(mutex_);
    stand_ins_done_.wait(lock, [&] { return stand_ins_ == 0; });
}

// The thread that went idle last takes the task: its stack, CPU caches and allocator thread cache
// are the warmest, where waking any waiter would rotate every task through all threads.
void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        queued_.store(queue_.size(), std::memory_order_release);
        if (queue_.size() <= spinning_) return;  // a thread that is looking takes it
        if (!idle_.empty()) {
            Idle* idle = idle_.back();
            idle_.pop_back();
            idle->woken = true;
            idle->wake.notify_one();
            return;
        }
        if (!stand_in_needed()) return;
        ++stand_ins_;
    }
    start_stand_in();
}

void WorkerPool::wait_aside(const std::function<void()>& wait) {
    WorkerPool* pool = t_pool;
    if (!pool) return wait();
    bool start = false;
    {
        std::lock_guard lock(pool->mutex_);
        ++pool->waiting_aside_;
        if ((start = pool->stand_in_needed())) ++pool->stand_ins_;
    }
    if (start) pool->start_stand_in();
    struct Back {
        WorkerPool* pool;
        ~Back() {
            std::lock_guard lock(pool->mutex_);
            --pool->waiting_aside_;
        }
    } back{pool};
    wait();
}

bool WorkerPool::stand_in_needed() const {
    return queue_.size() > spinning_ && idle_.empty() && stand_ins_ < waiting_aside_ && stand_ins_ < kMaxStandIns;
}

void WorkerPool::start_stand_in() {
    try {
        spare_threads().run([this] { stand_in(); });
    } catch (const std::system_error& e) {
        log::warn("zolan_desktop::runtime", std::string("no stand-in thread for a waiting task: ") + e.what());
        std::lock_guard lock(mutex_);
        if (--stand_ins_ == 0) stand_ins_done_.notify_all();
    }
}

// Takes queued tasks until the queue is empty or the waiter it stands in for is back.
void WorkerPool::stand_in() {
    WorkerPool* const outer = t_pool;
    t_pool = this;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || stand_ins_ > waiting_aside_) {
                t_pool = outer;
                if (--stand_ins_ == 0) stand_ins_done_.notify_all();
                return;  // the pool may be gone once the lock is released
            }
            task = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_release);
        }
        run_logged(task);
    }
}

size_t WorkerPool::idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

// Commands come in bursts: the page sends the next as soon as an answer arrives. A thread that just
// finished looks for a while before it sleeps, since waking a sleeping one costs tens of µs.
void WorkerPool::spin_for_task() {
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty() || stopping_) return;
        ++spinning_;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
    std::lock_guard lock(mutex_);
    --spinning_;
}

void WorkerPool::loop() {
    t_pool = this;
    Idle self;
    bool worked = false;
    for (;;) {
        std::function<void()> task;
        if (worked) spin_for_task();
        {
            std::unique_lock lock(mutex_);
            while (queue_.empty() && !stopping_) {
                self.woken = false;
                idle_.push_back(&self);
                self.wake.wait(lock, [&] { return self.woken; });
            }
            if (queue_.empty()) return;  // stopping and drained
            task = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_release);
        }
        run_logged(task);
        worked = true;
    }
}

void run_logged(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        log::error("zolan_desktop::runtime", std::string("task failed: ") + e.what());
    } catch (...) {
        log::error("zolan_desktop::runtime", "task failed with an unknown exception");
    }
}

WorkerPool& runtime_pool() {
    static WorkerPool pool([] {
        unsigned n = std::thread::hardware_concurrency();
        return n < 4 ? 4u : (n > 16 ? 16u : n);
    }());
    return pool;
}

}  // namespace varnoth
