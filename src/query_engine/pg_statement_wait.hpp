// Waiting for the results of one statement on a libpq connection, with its cancel requests and the
// rule that gives up on a server that does not answer.
//
// libpq's cancel request (PQcancel) waits for the server to close the request's connection and has
// no time-out of its own, so each request goes out from a thread of its own: a server that went
// quiet holds neither the caller of cancel (the timer behind every time-out) nor the statement's
// thread. A request whose server never closes keeps its thread blocked for good, so at most
// kMaxWaitingCancels requests are out at once in the process; a statement to cancel past that has
// its connection given up (shut) instead of another thread started.
//
// Giving up shuts the connection's socket: the wait then ends with a broken connection, which the
// pool drops.
#pragma once
#include "query_engine/cancel_token.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

typedef struct pg_conn PGconn;

namespace varnoth {

inline constexpr size_t kMaxWaitingCancels = 8;

// The cancel requests out in the process right now.
size_t pg_cancel_requests_out();

class PgStatementWait {
public:
    // A statement just sent. Cancelling `cancel` sends the server a cancel request; one the server
    // drops (it can come before the server has read the statement) is repeated every 250 ms, and
    // a statement still running `give_up_after` after the first request is given up.
    PgStatementWait(PGconn* conn, const CancelToken& cancel, std::chrono::milliseconds give_up_after);
    // A statement that ends what the connection did (ROLLBACK, DEALLOCATE), named `what` in the
    // log: never cancelled, and given up when unanswered `give_up_after` after it was sent.
    static PgStatementWait closing(PGconn* conn, std::chrono::milliseconds give_up_after, std::string what);

    PgStatementWait(const PgStatementWait&) = delete;
    PgStatementWait& operator=(const PgStatementWait&) = delete;
    PgStatementWait(PgStatementWait&&) = delete;
    // A request still out could reach the connection's next statement: it is waited for (up to
    // the give-up time), and a connection whose request does not complete is shut.
    ~PgStatementWait();

    // Until the statement's next result can be taken without blocking (a broken or given-up
    // connection included: PQgetResult then reports it).
    void wait();
    // Cancels the statement as a cancel of the token would, under the same give-up rule: the
    // caller has what it wants of it.
    void stop();
    bool given_up() const { return given_up_; }

private:
    struct Requests;
    PgStatementWait(PGconn* conn, std::chrono::milliseconds give_up_after, std::optional<std::string> closing);
    bool cancelling() const;
    // Sends or repeats a request, or gives up, as the time since the first request says.
    void check_cancelling(std::chrono::steady_clock::time_point now);
    void give_up(const std::string& why);

    using Clock = std::chrono::steady_clock;
    PGconn* const conn_;
    const std::chrono::milliseconds give_up_after_;
    const std::optional<std::string> closing_;  // what the closing statement is, for the log
    const Clock::time_point sent_;
    std::shared_ptr<Requests> requests_;
    const CancelToken* cancel_ = nullptr;
    bool stopped_ = false;
    bool given_up_ = false;
    std::optional<Clock::time_point> first_request_;
    Clock::time_point last_request_;
    CancelToken::Registration hook_;  // last: removed first, before what it touches
};

}  // namespace varnoth
