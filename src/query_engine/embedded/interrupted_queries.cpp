#include "query_engine/embedded/interrupted_queries.hpp"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace varnoth::embedded {

void RetiredQueries::finish(Entry entry) {
    if (entry.connection) {
        // Begun only once DuckDB has cleaned up the connection's last query; its own outcome
        // does not matter.
        duckdb_result result;
        duckdb_query(entry.connection, "SELECT 1", &result);
        duckdb_destroy_result(&result);
    }
    entry.handles.reset();
}

RetiredQueries::~RetiredQueries() {
    std::deque<Entry> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(kept_);
    }
    for (Entry& entry : left) finish(std::move(entry));
}

void RetiredQueries::retire(std::shared_ptr<void> handles, duckdb_connection connection) {
    std::deque<Entry> oldest;
    {
        std::lock_guard lock(mutex_);
        kept_.push_back({std::move(handles), connection});
        while (kept_.size() > kMaxRetiredQueries) {
            oldest.push_back(std::move(kept_.front()));
            kept_.pop_front();
        }
    }
    // Outside the lock: finishing waits for DuckDB.
    for (Entry& entry : oldest) finish(std::move(entry));
}

std::size_t RetiredQueries::size() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

namespace {
constexpr std::chrono::seconds kInterruptedQueryGraceOld{10};
}
namespace {

class Retirement {
public:
    void add(std::shared_ptr<void> handles) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        due_.push_back({Clock::now() + kInterruptedQueryGraceOld, std::move(handles)});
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
