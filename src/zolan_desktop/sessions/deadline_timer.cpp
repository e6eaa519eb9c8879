#include "sessions/deadline_timer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace varnoth {

namespace {

class TimerThread {
public:
    TimerThread() : thread_([this] { loop(); }) { thread_.detach(); }

    uint64_t add(DeadlineTimer::Clock::time_point deadline, std::function<void()> callback) {
        std::lock_guard lock(mutex_);
        uint64_t id = ++last_id_;
        entries_.emplace(std::make_pair(deadline, id), std::move(callback));
        // The thread wakes by itself at its chosen time and looks again; only an earlier deadline
        // needs it now (a query's time-out is nearly always later than the one before it).
        if (deadline < wake_at_) {
            wake_at_ = deadline;
            wake_.notify_one();
        }
        return id;
    }

    void remove(uint64_t id) {
        std::unique_lock lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first.second == id) {
                entries_.erase(it);
                return;
            }
        }
        // Not pending: it may be running now; wait so its captures can be released after return.
        done_.wait(lock, [&] { return running_ != id; });
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                wake_at_ = DeadlineTimer::Clock::time_point::max();
                wake_.wait(lock);
                continue;
            }
            auto first = entries_.begin();
            if (DeadlineTimer::Clock::now() < first->first.first) {
                wake_at_ = first->first.first;
                wake_.wait_until(lock, wake_at_);
                continue;
            }
            auto callback = std::move(first->second);
            running_ = first->first.second;
            entries_.erase(first);
            lock.unlock();
            callback();
            lock.lock();
            running_ = 0;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::map<std::pair<DeadlineTimer::Clock::time_point, uint64_t>, std::function<void()>> entries_;
    uint64_t last_id_ = 0;
    uint64_t running_ = 0;
    // When the thread will next look at the entries without being woken (min while it runs one).
    DeadlineTimer::Clock::time_point wake_at_ = DeadlineTimer::Clock::time_point::min();
    std::thread thread_;
};

TimerThread& timer_thread() {
    // Never destroyed: the detached thread uses it until the process ends.
    static TimerThread* timer = new TimerThread();
    return *timer;
}

}  // namespace

DeadlineTimer::Scheduled DeadlineTimer::at(Clock::time_point deadline, std::function<void()> callback) {
    return Scheduled(timer_thread().add(deadline, std::move(callback)));
}

DeadlineTimer::Scheduled::~Scheduled() {
    if (id_ != 0) timer_thread().remove(id_);
}

}  // namespace varnoth
