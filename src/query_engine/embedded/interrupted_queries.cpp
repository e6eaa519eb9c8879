#include "query_engine/embedded/interrupted_queries.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace varnoth::embedded {
namespace {

class Retirement {
public:
    void add(std::shared_ptr<void> handles) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        due_.push_back({Clock::now() + kInterruptedQueryGrace, std::move(handles)});
        changed_.notify_one();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point when;
        std::shared_ptr<void> handles;
    };

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (due_.empty()) {
                changed_.wait(lock);
                continue;
            }
            // Entries come in time order, all with the same grace.
            if (Clock::now() < due_.front().when) {
                changed_.wait_until(lock, due_.front().when);
                continue;
            }
            std::shared_ptr<void> handles = std::move(due_.front().handles);
            due_.pop_front();
            lock.unlock();
            handles.reset();  // closes them, outside the lock
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> due_;
    bool started_ = false;
};

}  // namespace

void retire_interrupted_query(std::shared_ptr<void> handles) {
    // Never destroyed: its thread runs for the life of the process.
    static Retirement* retirement = new Retirement();
    retirement->add(std::move(handles));
}

}  // namespace varnoth::embedded
