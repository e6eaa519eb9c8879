#include "query_engine/pg_pool.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/log.hpp"
#include "query_engine/engine.hpp"
#include "common/redact.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace varnoth {
namespace {

// Waits until a result can be taken without blocking; false past `until` or on a cancel.
bool result_ready(PGconn* conn, std::chrono::steady_clock::time_point until, const CancelToken& cancel) {
    while (PQisBusy(conn)) {
        if (cancel.cancelled() || std::chrono::steady_clock::now() >= until) return false;
        pollfd fd{PQsocket(conn), POLLIN, 0};
        const int ready = poll(&fd, 1, 250);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && !PQconsumeInput(conn)) return false;
    }
    return true;
}

// A live connection answers an empty query with PGRES_EMPTY_QUERY at once; one that does not
// within `limit` (or before the call is cancelled) is taken to have gone quiet.
bool still_usable(PGconn* conn, const CancelToken& cancel, std::chrono::milliseconds limit) {
    if (PQstatus(conn) != CONNECTION_OK || !PQsendQuery(conn, "")) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    bool ok = false;
    for (;;) {
        if (!result_ready(conn, until, cancel)) return false;
        PGresult* r = PQgetResult(conn);
        if (!r) return ok;
        ok = PQresultStatus(r) == PGRES_EMPTY_QUERY;
        PQclear(r);
    }
}

}  // namespace

std::string pg_message(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string parse_ssl_mode(std::string_view text) {
    std::string mode = text::ascii_lower(text);
    if (mode.empty()) return "prefer";
    if (mode == "verify_ca") return "verify-ca";
    if (mode == "verify_full") return "verify-full";
    for (const char* known : {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"})
        if (mode == known) return mode;
    throw InvalidInput("Unknown SSL mode \"" + std::string(text) +
                       "\": expected disable, allow, prefer, require, verify-ca or verify-full");
}

PgConnection::~PgConnection() { PQfinish(handle); }

PgPool::PgPool(PgConnectSettings settings, PgPoolLimits limits)
    : settings_(std::move(settings)), limits_(limits) {
    Slot first = connect();
    first.idle_since = Clock::now();
    idle_.push_back(std::move(first));
    open_ = 1;
    closer_ = std::thread([this] { close_idle_ones(); });
}

PgPool::~PgPool() {
    // Leases hold a pointer to the pool: the engine owning it outlives every call.
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    closer_wake_.notify_all();
    closer_.join();
}

// Closes each idle connection once it has been idle for the idle time, also while no call
// comes to take or return one.
void PgPool::close_idle_ones() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (idle_.empty()) {
            closer_wake_.wait(lock);
            continue;
        }
        const auto due = idle_.front().idle_since + limits_.idle_timeout;
        if (Clock::now() < due) {
            closer_wake_.wait_until(lock, due);
            continue;
        }
        std::vector<Slot> expired;
        const auto now = Clock::now();
        while (!idle_.empty() && now - idle_.front().idle_since >= limits_.idle_timeout) {
            expired.push_back(std::move(idle_.front()));
            idle_.pop_front();
            --open_;
        }
        lock.unlock();
        expired.clear();  // closes them
        changed_.notify_all();  // room to open a new one
        lock.lock();
    }
}

PgPool::Slot PgPool::connect() const {
    const std::string port = std::to_string(settings_.port);
    const std::string timeout = std::to_string(
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.acquire_timeout).count()));
    std::vector<const char*> keys = {"host", "port", "dbname", "user", "password", "sslmode",
                                     "client_encoding", "connect_timeout"};
    std::vector<const char*> values = {settings_.host.c_str(), port.c_str(), settings_.database.c_str(),
                                       settings_.user.c_str(), settings_.password.c_str(), settings_.ssl_mode.c_str(),
                                       "UTF8", timeout.c_str()};
    if (!settings_.ssl_root_cert.empty()) {
        keys.push_back("sslrootcert");
        values.push_back(settings_.ssl_root_cert.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* raw = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!raw) throw Error("out of memory opening a PostgreSQL connection");
    auto conn = std::make_unique<PgConnection>(raw, limits_.give_up_after);
    if (PQstatus(raw) != CONNECTION_OK)
        throw Error(redact_secret(pg_message(PQerrorMessage(raw)), settings_.password));
    // Server notices ("table does not exist, skipping") go to the log, not to stderr.
    PQsetNoticeProcessor(
        raw, [](void*, const char* message) { log::debug("postgres", pg_message(message)); }, nullptr);
    auto now = Clock::now();
    return Slot{std::move(conn), now, now};
}

PgPool::Lease PgPool::acquire(const CancelToken& cancel) {
    const auto deadline = Clock::now() + limits_.acquire_timeout;
    // Wake this waiter when its call is cancelled.
    auto wake = cancel.on_cancel([this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
    for (;;) {
        Slot slot;
        bool open_new = false;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (cancel.cancelled()) throw QueryCancelled();
                if (!idle_.empty()) {
                    slot = std::move(idle_.back());  // the most recently used is the likeliest to be alive
                    idle_.pop_back();
                    break;
                }
                if (open_ < limits_.max_connections) {
                    ++open_;  // reserve the place; connect outside the lock
                    open_new = true;
                    break;
                }
                if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
                    open_ >= limits_.max_connections)
                    throw Error("pool timed out while waiting for an open connection");
            }
        }
        if (open_new) {
            try {
                return Lease(this, connect());
            } catch (...) {
                forget_one();
                throw;
            }
        }
        auto now = Clock::now();
        if (now - slot.idle_since < limits_.idle_timeout && now - slot.created < limits_.max_lifetime &&
            still_usable(slot.conn->handle, cancel, limits_.give_up_after))
            return Lease(this, std::move(slot));
        slot.conn.reset();  // stale or broken: replace it
        forget_one();
    }
}

void PgPool::forget_one() {
    {
        std::lock_guard lock(mutex_);
        --open_;
    }
    changed_.notify_one();
}

void PgPool::give_back(Slot slot) {
    auto now = Clock::now();
    // A connection left inside a transaction (a lone BEGIN) or broken is never lent again.
    PGconn* conn = slot.conn->handle;
    bool keep = PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE &&
                now - slot.created < limits_.max_lifetime;
    if (!keep) {
        slot.conn.reset();
        forget_one();
        return;
    }
    bool was_empty;
    {
        std::lock_guard lock(mutex_);
        was_empty = idle_.empty();
        slot.idle_since = now;
        idle_.push_back(std::move(slot));
    }
    changed_.notify_one();
    if (was_empty) closer_wake_.notify_one();  // otherwise it already waits for an older one
}

PgPool::Lease::~Lease() {
    if (pool_) pool_->give_back(std::move(slot_));
}

}  // namespace varnoth
