// The knowledge base's connection pool: at most 5 connections, first come first served, a
// connection checked (and replaced when stale, too old or broken) before it is handed out. The
// pool's worker checkpoints the WAL its connections write.
#pragma once
#include "common/error.hpp"
#include "memory/connection.hpp"
#include "memory/connection_checkpoints.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace varnoth::memory {

struct PoolOptions {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
};

// No connection became free within the acquire time-out.
class PoolTimeout : public Error {
public:
    PoolTimeout() : Error("pool timed out while waiting for an open connection") {}
};

class Pool;

// A connection borrowed from the pool; it goes back when this goes out of scope.
class PooledConnection {
public:
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&& other) noexcept;
    ~PooledConnection();

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }

private:
    friend class Pool;
    void give_back() noexcept;
    PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
        : pool_(std::move(pool)), conn_(std::move(conn)) {}

    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    // Opens the pool and establishes one connection at once, so an unusable file fails here.
    static std::shared_ptr<Pool> open(const std::filesystem::path& file, PoolOptions options = {});

    // Waits (in arrival order) up to the acquire time-out; throws PoolTimeout after that.
    PooledConnection acquire();

    const std::filesystem::path& file() const { return file_; }
    // The file `file()` named when the pool opened it, every link resolved; empty when it could
    // not be resolved. What is kept beside the knowledge base belongs to this file, not to a name.
    const std::filesystem::path& resolved_file() const { return resolved_file_; }
    const PoolOptions& options() const { return options_; }
    std::size_t open_connections() const;
    std::size_t idle_connections() const;
    std::size_t waiting() const;  // acquirers in line for a connection

    Pool(std::filesystem::path file, PoolOptions options);

private:
    friend class PooledConnection;

    struct Idle {
        std::unique_ptr<Connection> conn;
        std::chrono::steady_clock::time_point since;
    };
    // A waiter is handed either a connection or the right to open one (conn empty, granted true).
    struct Waiter {
        std::condition_variable ready;
        bool granted = false;
        std::unique_ptr<Connection> conn;
    };

    void release(std::unique_ptr<Connection> conn);
    void release_slot();  // a counted connection was closed or never opened
    bool usable(const Connection& conn, std::chrono::steady_clock::time_point idle_since) const;
    std::unique_ptr<Connection> ready_connection(std::unique_ptr<Connection> conn,
                                                 std::chrono::steady_clock::time_point idle_since);
    std::unique_ptr<Connection> open_counted();

    std::filesystem::path file_;
    std::filesystem::path resolved_file_;
    PoolOptions options_;
    // Before the connections, so it outlives every one whose commits call it.
    WalCheckpointer checkpointer_;

    mutable std::mutex mutex_;
    std::size_t open_ = 0;  // connections counted against the limit (idle, lent or being opened)
    std::vector<Idle> idle_;
    std::deque<Waiter*> waiters_;
};

}  // namespace varnoth::memory
