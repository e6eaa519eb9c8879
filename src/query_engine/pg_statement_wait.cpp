/*
 * Waits on the statement's own thread for libpq's next result, polling in short slices so that
 * each round can also send or repeat a cancel request, or shut the socket. Requests run on
 * detached threads and co-own a mutex-guarded block with the wait, so it outlasts the wait if a
 * request hangs. The destructor settles a request still out before the connection serves another
 * statement.
 */
#include "query_engine/pg_statement_wait.hpp"

#include "common/log.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnoth {

namespace {

// Cancel requests out in the process, each on a thread of its own.
std::atomic<size_t> waiting_cancels{0};

// Also the poll time-out in wait(), so a cancel that brings no socket traffic is noticed within
// about 250 ms.
constexpr auto kRepeatEvery = std::chrono::milliseconds(250);

}  // namespace

size_t pg_cancel_requests_out() { return waiting_cancels; }

// A statement's cancel requests, shared with the threads that send them. At most one is out at a
// time.
struct PgStatementWait::Requests {
    explicit Requests(PGcancel* h) : handle(h) {}
    ~Requests() {
        if (handle) PQfreeCancel(handle);
    }

    static void send(const std::shared_ptr<Requests>& self) {
        {
            std::lock_guard lock(self->mutex);
            if (!self->handle || self->in_flight) return;
            // Adding first and undoing on refusal keeps two threads from both taking the last
            // place: with 7 out the call gets 7 and goes on, with 8 out it gets 8 and is refused.
            if (waiting_cancels.fetch_add(1) >= kMaxWaitingCancels) {
                waiting_cancels.fetch_sub(1);
                self->refused = true;
                return;
            }
            self->in_flight = true;
        }
        try {
            std::thread([self] {
                char err[256];
                PQcancel(self->handle, err, sizeof err);  // a failure leaves the statement running
                waiting_cancels.fetch_sub(1);
                std::lock_guard lock(self->mutex);
                self->in_flight = false;
                self->done.notify_all();
            }).detach();
        } catch (const std::exception& e) {
            // No thread started, so both marks are undone; refused stays unset, and a later repeat
            // can try again.
            waiting_cancels.fetch_sub(1);
            std::lock_guard lock(self->mutex);
            self->in_flight = false;
            log::warn("postgres", std::string("could not send a cancel request: ") + e.what());
        }
    }

    PGcancel* const handle;
    std::mutex mutex;
    std::condition_variable done;
    bool in_flight = false;
    std::atomic<bool> refused{false};  // no request could start: the statement is given up instead
};

// A closing statement gets no cancel handle, so send() does nothing for it. The test reads the
// member closing_, which is initialised before requests_.
PgStatementWait::PgStatementWait(PGconn* conn, std::chrono::milliseconds give_up_after,
                                 std::optional<std::string> closing)
    : conn_(conn),
      give_up_after_(give_up_after),
      closing_(std::move(closing)),
      sent_(Clock::now()),
      requests_(std::make_shared<Requests>(closing_ ? nullptr : PQgetCancel(conn))) {}

PgStatementWait::PgStatementWait(PGconn* conn, const CancelToken& cancel, std::chrono::milliseconds give_up_after)
    : PgStatementWait(conn, give_up_after, std::nullopt) {
    cancel_ = &cancel;
    // The hook captures the shared requests, not this. Without a handle there is no hook, yet
    // check_cancelling() still watches the token and gives up in time.
    if (requests_->handle) hook_ = cancel.on_cancel([requests = requests_] { Requests::send(requests); });
}

PgStatementWait PgStatementWait::closing(PGconn* conn, std::chrono::milliseconds give_up_after, std::string what) {
    return PgStatementWait(conn, give_up_after, std::move(what));
}

PgStatementWait::~PgStatementWait() {
    hook_.reset();
    if (given_up_) return;
    std::unique_lock lock(requests_->mutex);
    if (requests_->done.wait_for(lock, give_up_after_, [&] { return !requests_->in_flight; })) return;
    log::warn("postgres", "a cancel request got no answer from the server; its statement's connection is closed");
    shutdown(PQsocket(conn_), SHUT_RDWR);
}

bool PgStatementWait::cancelling() const { return stopped_ || (cancel_ && cancel_->cancelled()); }

void PgStatementWait::stop() {
    if (stopped_) return;
    stopped_ = true;
    Requests::send(requests_);
}

void PgStatementWait::give_up(const std::string& why) {
    log::warn("postgres", why + "; the connection is closed");
    // Shut, not closed: the descriptor still belongs to the PGconn, and the end of the stream
    // wakes poll() in wait().
    shutdown(PQsocket(conn_), SHUT_RDWR);
    given_up_ = true;
}

void PgStatementWait::check_cancelling(Clock::time_point now) {
    if (given_up_) return;
    if (closing_) {
        if (now - sent_ >= give_up_after_) give_up("the server did not answer " + *closing_);
        return;
    }
    if (!cancelling()) return;
    if (requests_->refused) {
        give_up(std::to_string(kMaxWaitingCancels) + " cancel requests already wait on servers that do not answer");
        return;
    }
    if (!first_request_) {
        first_request_ = last_request_ = now;  // the hook, or stop(), sent the first one
        Requests::send(requests_);             // unless it could not: then it goes now
    } else if (now - *first_request_ >= give_up_after_) {
        // With a give-up time of 1000 ms, requests go out at about 0, 250, 500 and 750 ms and the
        // connection is shut at about 1000. send() skips a repeat while the last one is still out.
        give_up("the server did not end a cancelled statement");
    } else if (now - last_request_ >= kRepeatEvery) {
        last_request_ = now;
        Requests::send(requests_);
    }
}

void PgStatementWait::wait() {
    for (;;) {
        check_cancelling(Clock::now());
        // Input already buffered may hold a whole result, which poll() would not report.
        if (!PQisBusy(conn_)) return;
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(kRepeatEvery.count()));
        if (ready < 0 && errno != EINTR) return;  // PQgetResult reports the broken connection
        if (ready > 0 && !PQconsumeInput(conn_)) return;
    }
}

}  // namespace varnoth
