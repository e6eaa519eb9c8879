// The app's own HTTP servers (the MCP endpoint, the sign-in listener) on 127.0.0.1, bounded so
// that no client can end, stall or exhaust the process: a request's line and headers must fit the
// connection's memory (414, 431), its body the body cap (413); each connection is served on a
// thread of its own, so a slow or idle one holds nothing another client needs; a connection
// silent for `idle` is closed, and one that has not sent its whole request (or taken its whole
// answer) within `request_time` is cut off.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::http_server {

struct Limits {
    // The request line and headers of one request, in the connection's own buffer.
    std::size_t head_bytes = 64 * 1024;
    std::size_t body_bytes = 1024 * 1024;
    // No byte received or sent for this long ends a connection (a stream's own pause aside).
    std::chrono::seconds idle{10};
    // From the moment a connection is free for a request until that request is whole, and from an
    // answer's start until the client has taken it.
    std::chrono::seconds request_time{30};
    // Connections open at once; each has its own thread. Every local client comes from the same
    // loopback address, so no client can be told from another: when all are taken, the one that
    // has waited longest without sending a request's head is closed for the newcomer, so a place
    // is held only by a request under way or an answer being taken.
    unsigned connections = 256;
};

struct Header {
    std::string name, value;
};

struct Request {
    std::string method;
    std::string path;    // percent-decoded, without the query
    std::string target;  // path and query exactly as sent
    std::vector<Header> headers;
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// A body sent as it is made, on the connection's own thread: `next` waits for the next piece (at
// most `longest_gap`) and gives nothing at the end. Its owner ends it before the server stops.
struct Stream {
    std::function<std::optional<std::string>()> next;
    std::chrono::milliseconds longest_gap{0};
};

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<Header> headers;
    std::shared_ptr<Stream> stream;  // set: the body is streamed, `body` is not used
    // Runs once the answer has been sent, or its connection ended before: what must come after
    // the client has its page (a server stopped at once would cut it off).
    std::function<void()> when_done;

    static Response text(int status, std::string body, std::string content_type = "text/plain");
};

// Sees each request's line and headers before any of its body is read. An answer refuses the
// request: its body stays unread and the connection closes after the answer.
using Screen = std::function<std::optional<Response>(const Request& head)>;
// Answers a whole request. An exception is logged and answered 500.
using Handler = std::function<Response(const Request& request)>;

class LoopbackServer {
public:
    LoopbackServer(Limits limits, Screen screen, Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds 127.0.0.1:port (0: a free port) and serves. Throws std::system_error when the address
    // cannot be bound. `on_end` runs once, when serving ends: with no failure after stop(), with the
    // reason when the listening socket fails.
    void start(std::uint16_t port, std::function<void(const std::optional<std::string>& failure)> on_end = {});
    std::uint16_t port() const;
    // Frees the port and waits for the requests being answered. Safe to call more than once.
    void stop();
    // Connections open right now.
    std::size_t connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnoth::http_server
