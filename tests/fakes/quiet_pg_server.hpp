// A PostgreSQL server on loopback that completes the start-up (no password asked) and then goes
// quiet: it reads every statement and never answers, except, when asked, the empty query a pool
// tests its idle connections with. Cancel requests are read and their connection closed, as the
// server's postmaster does, but change nothing: the statement stays unanswered. For callers that
// must give up on a server that stopped talking.
#pragma once
#include "fakes/raw_socket_server.hpp"

#include <atomic>

namespace varnoth::fakes {

class QuietPgServer {
public:
    // Listens on 127.0.0.1, a free port.
    explicit QuietPgServer(bool answers_empty_queries = false);

    int port() const { return server_.port(); }
    // Sessions that completed the start-up, and those of them the client has closed since.
    int sessions() const { return sessions_; }
    int sessions_closed() const { return sessions_closed_; }
    int cancel_requests() const { return cancel_requests_; }

private:
    void connection(int fd);

    const bool answers_empty_queries_;
    std::atomic<int> sessions_{0};
    std::atomic<int> sessions_closed_{0};
    std::atomic<int> cancel_requests_{0};
    RawSocketServer server_;
};

}  // namespace varnoth::fakes
