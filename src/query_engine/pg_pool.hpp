// A pool of libpq connections for one server: at most `max_connections` open, callers wait up to
// `acquire_timeout` for a free one, idle connections close after `idle_timeout` (a thread of the
// pool closes them while nothing else happens), and every connection is replaced after
// `max_lifetime`. A connection taken from the idle list is tested with an empty query before it
// is handed out. The pool's lock is never held while connecting, testing or closing.
#pragma once
#include "common/peer_follow.hpp"
#include "query_engine/cancel_token.hpp"
#include "query_engine/pg_statements.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct pg_conn PGconn;

namespace varnoth {

// Connection settings, each set explicitly; libpq's other settings keep their defaults.
struct PgConnectSettings {
    std::string host;
    uint16_t port = 5432;
    std::string database;
    std::string user;
    std::string password;
    std::string ssl_mode;       // a libpq sslmode value (see parse_ssl_mode)
    std::string ssl_root_cert;  // CA file for verify-ca/verify-full; empty: libpq's default lookup
};

// The pool's limits, and those of the calls on its connections.
struct PgPoolLimits {
    size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(600);
    std::chrono::milliseconds max_lifetime = std::chrono::seconds(1800);
    // A cancelled statement the server has not ended this long after, or a ROLLBACK, DEALLOCATE or
    // idle test it has not answered, is given up and its connection shut: a server that went
    // quiet (or a backend stuck past the reach of a cancel) would otherwise hold its caller for
    // ever. A server that is alive answers each within milliseconds.
    std::chrono::milliseconds give_up_after = std::chrono::seconds(10);
    // What a read that keeps its rows without the result caps may take (bytes of the values read,
    // values held), and the schema read: the bounds of the other engines' pages.
    FollowLimits reads = result_paging_limits();
};

// libpq's message texts without their trailing line break.
std::string pg_message(const char* text);

// Maps a TLS mode text (any case) to libpq's sslmode: "verify_ca"/"verify_full" are accepted for
// the hyphenated modes, and an empty text means "prefer". Any other text is refused.
std::string parse_ssl_mode(std::string_view text);

// One open connection and the statements prepared on it; closed when destroyed.
struct PgConnection {
    PgConnection(PGconn* conn, std::chrono::milliseconds give_up) : handle(conn), give_up_after(give_up) {}
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PGconn* const handle;
    const std::chrono::milliseconds give_up_after;  // PgPoolLimits::give_up_after
    PgStatementCache statements;
};

class PgPool {
    using Clock = std::chrono::steady_clock;
    struct Slot {
        std::unique_ptr<PgConnection> conn;
        Clock::time_point created;
        Clock::time_point idle_since;
    };

public:
    // One borrowed connection; returned to the pool when destroyed (closed instead when marked
    // broken, past its lifetime, or left inside a transaction).
    class Lease {
    public:
        Lease(Lease&& other) noexcept : pool_(other.pool_), slot_(std::move(other.slot_)) { other.pool_ = nullptr; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        PgConnection& get() const { return *slot_.conn; }

    private:
        friend class PgPool;
        Lease(PgPool* pool, Slot slot) : pool_(pool), slot_(std::move(slot)) {}
        PgPool* pool_;
        Slot slot_;
    };

    // Opens the first connection; a failure throws with libpq's text, the password removed.
    PgPool(PgConnectSettings settings, PgPoolLimits limits = {});
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // Waits for a free connection (or room to open one) up to the acquire time-out.
    // Throws QueryCancelled when `cancel` fires while waiting.
    Lease acquire(const CancelToken& cancel);

    const PgPoolLimits& limits() const { return limits_; }

private:
    Slot connect() const;        // no lock held
    void give_back(Slot slot);   // from ~Lease
    void forget_one();           // an open connection went away
    void close_idle_ones();      // the closer thread's loop

    const PgConnectSettings settings_;
    const PgPoolLimits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable closer_wake_;
    std::deque<Slot> idle_;  // the longest idle first
    size_t open_ = 0;        // idle, lent out, or being opened
    bool stopping_ = false;
    std::thread closer_;  // last: started once everything above is ready
};

}  // namespace varnoth
