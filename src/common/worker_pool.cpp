#include "common/worker_pool.hpp"

#include "common/log.hpp"

#include <exception>

namespace varnoth {

WorkerPool::WorkerPool(size_t threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run_logged(task);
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
