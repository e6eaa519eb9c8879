// A PostgreSQL server on loopback that completes the start-up (no password asked) and then goes
// quiet: it reads every statement and never answers, except, when asked, the empty query a pool
// tests its idle connections with, and the first statements of each session it is given answers
// for. Cancel requests are read and their connection closed, as the server's postmaster does, but
// change nothing: the statement stays unanswered; or, when asked, they are held open for ever, as
// a server that went quiet holds them. For callers that must give up on a server that stopped
// talking.
#pragma once
#include "fakes/raw_socket_server.hpp"

#include <atomic>
#include <string>
#include <vector>

namespace varnoth::fakes {

// The answer to one statement (a Sync of the extended protocol, or a simple query): success with
// no rows, or the error with `sqlstate` and `message`; then ready, in the transaction status
// given ('I' idle, 'T' in a block, 'E' in a failed block).
struct PgAnswer {
    std::string sqlstate;  // empty: success
    std::string message;
    char transaction = 'I';
};

struct QuietPgOptions {
    bool answers_empty_queries = false;
    std::vector<PgAnswer> answers;  // for each session's first statements, in order
    bool holds_cancel_requests = false;
};

class QuietPgServer {
public:
    // Listens on 127.0.0.1, a free port.
    explicit QuietPgServer(bool answers_empty_queries = false);
    explicit QuietPgServer(QuietPgOptions options);

    int port() const { return server_.port(); }
    // Sessions that completed the start-up, and those of them the client has closed since.
    int sessions() const { return sessions_; }
    int sessions_closed() const { return sessions_closed_; }
    int cancel_requests() const { return cancel_requests_; }
    // Messages of the sessions left unanswered.
    int unanswered() const { return unanswered_; }
    // Cancel requests held open right now.
    int cancel_requests_held() const { return cancel_requests_held_; }

private:
    // Where a session is in the answers.
    struct Script {
        size_t next = 0;
        bool skipping = false;  // after an error, up to the statement's Sync
    };
    void connection(int fd);
    // Answers one message of the session's next scripted statement; false when the client has gone.
    bool answer_scripted(int fd, Script& script, char type);

    const QuietPgOptions options_;
    std::atomic<int> sessions_{0};
    std::atomic<int> sessions_closed_{0};
    std::atomic<int> cancel_requests_{0};
    std::atomic<int> cancel_requests_held_{0};
    std::atomic<int> unanswered_{0};
    RawSocketServer server_;
};

}  // namespace varnoth::fakes
