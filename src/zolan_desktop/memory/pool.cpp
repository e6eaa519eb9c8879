/*
 * Lends connections by counting slots: open_ rises before a connection is opened, and a slot given
 * back goes to the first waiter before it counts as free. acquire takes an idle connection, a free
 * slot or a place in line under the mutex, then tests or opens the connection with the mutex
 * released. The PooledConnection it returns brings the connection back through release. The mutex
 * guards open_, idle_ and waiters_, which must change together.
 */
#include "memory/pool.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace varnoth::memory {

using Clock = std::chrono::steady_clock;

PooledConnection::~PooledConnection() { give_back(); }

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        give_back();  // the connection held so far goes back, it is not dropped
        pool_ = std::move(other.pool_);
        conn_ = std::move(other.conn_);
    }
    return *this;
}

void PooledConnection::give_back() noexcept {
    // Moving conn_ out leaves it null, so a second call, or one on a moved-from object, does
    // nothing.
    if (pool_ && conn_) pool_->release(std::move(conn_));
}

Pool::Pool(std::filesystem::path file, PoolOptions options)
    : file_(std::move(file)), options_(options), checkpointer_(file_) {}

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& file, PoolOptions options) {
    auto pool = std::make_shared<Pool>(file, options);
    pool->acquire();  // establishes the first connection and returns it to the pool at once
    std::error_code error;
    pool->resolved_file_ = std::filesystem::weakly_canonical(file, error);  // the file exists now
    if (error) pool->resolved_file_.clear();
    return pool;
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t Pool::idle_connections() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::size_t Pool::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

PooledConnection Pool::acquire() {
    // The deadline bounds only the wait in line; pinging or opening a connection afterwards is not
    // cut short by it.
    const auto deadline = Clock::now() + options_.acquire_timeout;
    std::unique_ptr<Connection> conn;
    Clock::time_point idle_since = Clock::now();
    std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock

    {
        std::unique_lock lock(mutex_);
        // Idle connections past the idle time-out are closed rather than kept around.
        auto is_stale = [&](const Idle& i) { return Clock::now() - i.since >= options_.idle_timeout; };
        // Moving conn out marks the entry: the null pointer left behind is what remove_if looks
        // for. With 4 idle, 1 of them stale, and open_ at 5, open_ drops to 4.
        for (auto& i : idle_)
            if (is_stale(i)) stale.push_back(std::move(i.conn));
        auto removed = std::remove_if(idle_.begin(), idle_.end(), [](const Idle& i) { return !i.conn; });
        open_ -= static_cast<std::size_t>(idle_.end() - removed);
        idle_.erase(removed, idle_.end());

        bool have_slot = false;
        // A newcomer queues behind existing waiters even if a slot looks free, which keeps the
        // arrival order.
        if (waiters_.empty()) {
            if (!idle_.empty()) {
                // The most recently returned connection goes first, so surplus ones age at the
                // front until they turn stale.
                conn = std::move(idle_.back().conn);
                idle_since = idle_.back().since;
                idle_.pop_back();
                have_slot = true;
            } else if (open_ < options_.max_connections) {
                // Counted before opening: at 4 of 5, two simultaneous callers cannot both take the
                // last slot.
                ++open_;
                have_slot = true;
            }
        }
        if (!have_slot) {
            Waiter me;
            waiters_.push_back(&me);
            while (!me.granted) {
                // A grant that arrives together with the time-out is still accepted; throwing then
                // would lose the slot. Otherwise the pointer to this stack object must leave the
                // queue before the throw.
                if (me.ready.wait_until(lock, deadline) == std::cv_status::timeout && !me.granted) {
                    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
                    lock.unlock();
                    throw PoolTimeout();
                }
            }
            conn = std::move(me.conn);
            idle_since = Clock::now();
        }
    }
    stale.clear();

    conn = ready_connection(std::move(conn), idle_since);
    return PooledConnection(shared_from_this(), std::move(conn));
}

bool Pool::usable(const Connection& conn, Clock::time_point idle_since) const {
    auto now = Clock::now();
    return now - conn.opened_at() < options_.max_lifetime && now - idle_since < options_.idle_timeout;
}

// Runs outside the lock: the slot is ours, so checking or opening blocks nobody else.
std::unique_ptr<Connection> Pool::ready_connection(std::unique_ptr<Connection> conn, Clock::time_point idle_since) {
    if (conn && usable(*conn, idle_since) && conn->ping()) return conn;
    // The old connection is closed first, so one slot never holds two.
    conn.reset();
    return open_counted();
}

std::unique_ptr<Connection> Pool::open_counted() {
    try {
        auto conn = Connection::open(file_);
        checkpointer_.attach(*conn);
        return conn;
    } catch (...) {
        // The failed connection is already destroyed here, so its slot can pass to a waiter.
        release_slot();
        throw;
    }
}

void Pool::release(std::unique_ptr<Connection> conn) {
    // A connection left inside a transaction, or past its lifetime, is not lent again.
    bool keep = sqlite3_get_autocommit(conn->handle()) != 0 &&
                Clock::now() - conn->opened_at() < options_.max_lifetime;
    if (!keep) {
        conn.reset();
        release_slot();
        return;
    }
    std::lock_guard lock(mutex_);
    if (!waiters_.empty()) {
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        next->conn = std::move(conn);
        next->granted = true;
        // Notified under the lock: the waiter owns this object on its stack and cannot return and
        // destroy it until the mutex is free. open_ stays as it is, since the slot moves along
        // with the connection.
        next->ready.notify_one();
        return;
    }
    idle_.push_back(Idle{std::move(conn), Clock::now()});
}

void Pool::release_slot() {
    std::lock_guard lock(mutex_);
    if (!waiters_.empty()) {
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        next->granted = true;  // no connection: the waiter opens its own within the same slot
        next->ready.notify_one();
        return;
    }
    --open_;
}

}  // namespace varnoth::memory
