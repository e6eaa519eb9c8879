#include "http_server/loopback_server.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/log.hpp"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace varnoth::http_server {

namespace {

constexpr const char* kLog = "http_server";
using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();
// How often the accepting thread looks for connections past their deadline.
constexpr int kWatchMillis = 250;

struct StreamState {
    std::shared_ptr<Stream> stream;
    std::string piece;
    std::size_t sent = 0;
};

unsigned whole_seconds(std::chrono::milliseconds span) {
    return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(span).count());
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

void turn_away(int fd) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/plain\r\n"
        "Content-Length: 20\r\n\r\nToo many connections";
    [[maybe_unused]] auto sent = ::send(fd, kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace

// One open connection. The accepting thread reads `fd`, `live`, `cut`, `deadline`, `awaiting_head`
// and `free_since` under the server's mutex; the rest is touched only on the connection's own thread.
struct OpenConnection {
    int fd = -1;
    bool live = false;  // the library has announced it
    bool cut = false;
    Clock::time_point deadline = kNoDeadline;
    // No request's head has come since `free_since`: such a connection holds its place without a
    // request under way, and is the first to give it up to a new one.
    bool awaiting_head = true;
    Clock::time_point free_since = Clock::now();

    std::string target;  // of the request being read
    Request request;
    bool head_seen = false;
    bool long_time_out = false;  // raised for a stream
    std::function<void()> when_done;
};

void run_when_done(OpenConnection& c) {
    if (!c.when_done) return;
    auto done = std::move(c.when_done);
    c.when_done = nullptr;
    done();
}

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& h : headers)
        if (text::equals_ignoring_ascii_case(h.name, name)) return h.value;
    return std::nullopt;
}

Response Response::text(int status, std::string body, std::string content_type) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

struct LoopbackServer::Impl {
    Limits limits;
    Screen screen;
    Handler handler;
    std::function<void(const std::optional<std::string>&)> on_end;

    MHD_Daemon* daemon = nullptr;
    int listen_fd = -1;
    int wake_fd = -1;
    std::uint16_t port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    std::map<int, std::unique_ptr<OpenConnection>> open;  // by socket

    ~Impl() { stop(); }

    void start(std::uint16_t wanted);
    void stop();
    void accept_loop();
    // False when the listening socket has failed (`failure` says why).
    bool accept_one(std::optional<std::string>& failure);
    void cut_overdue();
    // At the cap: the connection that has waited longest for a request's head is cut for a new
    // one. False when every place holds a request under way.
    bool make_room();
    // Whether the library can take one more connection, waiting a little for it to reap the ones
    // that have closed; false when it cannot or the server is stopping.
    bool library_has_room();
    unsigned library_limit() const { return limits.connections * 2; }
    void set_deadline(OpenConnection& c, Clock::time_point deadline) {
        std::lock_guard lock(mutex);
        c.deadline = deadline;
    }
    void head_taken(OpenConnection& c) {
        std::lock_guard lock(mutex);
        c.awaiting_head = false;
    }
    void free_for_request(OpenConnection& c) {
        std::lock_guard lock(mutex);
        c.deadline = Clock::now() + limits.request_time;
        c.awaiting_head = true;
        c.free_since = Clock::now();
    }
    MHD_Result answer(MHD_Connection* mhd, OpenConnection& c, Response response, bool closing);
    MHD_Result on_request(MHD_Connection* mhd, const char* url, const char* method, const char* data, size_t* size);
};

namespace {

LoopbackServer::Impl& server_of(void* cls) { return *static_cast<LoopbackServer::Impl*>(cls); }

OpenConnection* connection_of(MHD_Connection* mhd) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<OpenConnection*>(info->socket_context) : nullptr;
}

// The library's own lines are about clients it refused (a head too large, a broken request):
// kept out of the default log so a hostile client cannot fill it.
void library_log(void*, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    log::debug(kLog, text);
}

void on_connection(void* cls, MHD_Connection* mhd, void** socket_context, MHD_ConnectionNotificationCode code) {
    auto& s = server_of(cls);
    std::unique_lock lock(s.mutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
        auto it = info ? s.open.find(info->connect_fd) : s.open.end();
        if (it == s.open.end()) return;
        it->second->live = true;
        *socket_context = it->second.get();
        return;
    }
    // Called before the library closes the socket, so the reaper never shuts down a reused one.
    auto* c = static_cast<OpenConnection*>(*socket_context);
    if (!c) return;
    std::unique_ptr<OpenConnection> closed;
    if (auto it = s.open.find(c->fd); it != s.open.end()) {
        closed = std::move(it->second);
        s.open.erase(it);
    }
    *socket_context = nullptr;
    lock.unlock();
    if (closed) run_when_done(*closed);
}

// Called with the request line, before the library splits and decodes the target.
void* on_request_line(void*, const char* uri, MHD_Connection* mhd) {
    if (OpenConnection* c = connection_of(mhd)) {
        c->target = uri;
        c->request = Request{};
        c->head_seen = false;
    }
    return nullptr;
}

void on_completed(void* cls, MHD_Connection* mhd, void**, MHD_RequestTerminationCode) {
    auto& s = server_of(cls);
    OpenConnection* c = connection_of(mhd);
    if (!c) return;
    if (c->long_time_out) {
        MHD_set_connection_option(mhd, MHD_CONNECTION_OPTION_TIMEOUT, static_cast<unsigned>(s.limits.idle.count()));
        c->long_time_out = false;
    }
    c->request = Request{};
    c->head_seen = false;
    s.free_for_request(*c);
    run_when_done(*c);
}

MHD_Result on_request(void* cls, MHD_Connection* mhd, const char* url, const char* method, const char*,
                      const char* data, size_t* size, void**) {
    try {
        return server_of(cls).on_request(mhd, url, method, data, size);
    } catch (const std::exception& e) {
        log::error(kLog, std::string("request failed: ") + e.what());
        return MHD_NO;
    }
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::vector<Header>*>(cls)->push_back(Header{key ? key : "", value ? value : ""});
    return MHD_YES;
}

ssize_t read_stream(void* cls, uint64_t, char* buf, size_t max) {
    auto& state = *static_cast<StreamState*>(cls);
    try {
        while (state.sent == state.piece.size()) {
            std::optional<std::string> next = state.stream->next();
            if (!next) return MHD_CONTENT_READER_END_OF_STREAM;
            state.piece = std::move(*next);
            state.sent = 0;
        }
    } catch (const std::exception& e) {
        log::error(kLog, std::string("stream failed: ") + e.what());
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    const std::size_t n = std::min(max, state.piece.size() - state.sent);
    std::memcpy(buf, state.piece.data() + state.sent, n);
    state.sent += n;
    return static_cast<ssize_t>(n);
}

void free_stream(void* cls) { delete static_cast<StreamState*>(cls); }
void free_body(void* cls) { delete static_cast<std::string*>(cls); }

std::optional<std::uint64_t> declared_length(MHD_Connection* mhd) {
    const char* value = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!value) return std::nullopt;
    std::uint64_t length = 0;
    const char* end = value + std::strlen(value);
    auto [ptr, ec] = std::from_chars(value, end, length);
    // The library refuses a malformed length itself; one past 64 bits is simply too large.
    return ec == std::errc() && ptr == end ? length : UINT64_MAX;
}

}  // namespace

MHD_Result LoopbackServer::Impl::on_request(MHD_Connection* mhd, const char* url, const char* method,
                                             const char* data, size_t* size) {
    OpenConnection* c = connection_of(mhd);
    if (!c) return MHD_NO;
    if (!c->head_seen) {
        c->head_seen = true;
        head_taken(*c);
        c->request.method = method;
        c->request.path = url;
        c->request.target = c->target;
        MHD_get_connection_values(mhd, MHD_HEADER_KIND, collect_header, &c->request.headers);
        if (auto refusal = screen(c->request)) return answer(mhd, *c, std::move(*refusal), true);
        if (auto length = declared_length(mhd); length && *length > limits.body_bytes)
            return answer(mhd, *c, Response::text(413, "Payload Too Large"), true);
        return MHD_YES;
    }
    if (*size > 0) {
        // A body without a declared length that runs past the cap: the library can no longer
        // answer in the middle of a body, so the connection is dropped unanswered.
        if (c->request.body.size() + *size > limits.body_bytes) return MHD_NO;
        c->request.body.append(data, *size);
        *size = 0;
        return MHD_YES;
    }
    set_deadline(*c, kNoDeadline);
    Response response;
    try {
        response = handler(c->request);
    } catch (const std::exception& e) {
        log::error(kLog, "handler failed for " + c->request.method + " " + c->request.path + ": " + e.what());
        response = Response::text(500, "Internal Server Error");
    }
    c->request.body = std::string();
    return answer(mhd, *c, std::move(response), false);
}

MHD_Result LoopbackServer::Impl::answer(MHD_Connection* mhd, OpenConnection& c, Response response, bool closing) {
    MHD_Response* out = nullptr;
    if (response.stream) {
        auto* state = new StreamState{std::move(response.stream), {}, 0};
        const auto gap = state->stream->longest_gap;
        out = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, read_stream, state, free_stream);
        if (!out) {
            delete state;
            return MHD_NO;
        }
        // The stream is silent between its pieces: its connection's idle time-out allows for that.
        MHD_set_connection_option(mhd, MHD_CONNECTION_OPTION_TIMEOUT,
                                  whole_seconds(gap) + static_cast<unsigned>(limits.idle.count()));
        c.long_time_out = true;
        set_deadline(c, kNoDeadline);
    } else {
        auto* body = new std::string(std::move(response.body));
        out = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), free_body, body);
        if (!out) {
            delete body;
            return MHD_NO;
        }
        set_deadline(c, Clock::now() + limits.request_time);
    }
    if (!response.content_type.empty())
        MHD_add_response_header(out, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
    for (const auto& h : response.headers) MHD_add_response_header(out, h.name.c_str(), h.value.c_str());
    if (closing) MHD_add_response_header(out, MHD_HTTP_HEADER_CONNECTION, "close");
    c.when_done = std::move(response.when_done);
    const MHD_Result queued = MHD_queue_response(mhd, static_cast<unsigned>(response.status), out);
    MHD_destroy_response(out);
    return queued;
}

void LoopbackServer::Impl::start(std::uint16_t wanted) {
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) throw std::system_error(errno, std::generic_category());
    // SO_REUSEADDR only: with SO_REUSEPORT a second listener could share a taken port.
    int yes = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(wanted);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd, SOMAXCONN) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int err = errno;
        ::close(listen_fd);
        listen_fd = -1;
        throw std::system_error(err, std::generic_category());
    }
    port = ntohs(address.sin_port);
    wake_fd = ::eventfd(0, EFD_CLOEXEC);
    if (wake_fd < 0) throw std::system_error(errno, std::generic_category());

    // Connections come from our own accepting thread, which counts them, keeps their deadlines and
    // tells a failed listening socket from a passing error; the library serves each on its thread.
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                           MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC | MHD_USE_ERROR_LOG;
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, varnoth::http_server::on_request, this, MHD_OPTION_EXTERNAL_LOGGER, library_log,
        nullptr, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.head_bytes, MHD_OPTION_CONNECTION_LIMIT,
        library_limit(), MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.idle.count()),
        MHD_OPTION_NOTIFY_CONNECTION, on_connection, this, MHD_OPTION_URI_LOG_CALLBACK, on_request_line, this,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, this, MHD_OPTION_END);
    if (!daemon) {
        const int err = errno;
        stop();
        throw Error("the HTTP server could not start: " + errno_text(err));
    }
    acceptor = std::thread([this] { accept_loop(); });
}

void LoopbackServer::Impl::stop() {
    if (acceptor.joinable()) {
        const std::uint64_t one = 1;
        if (::write(wake_fd, &one, sizeof one) < 0) log::warn(kLog, "could not wake the accepting thread");
        acceptor.join();
    }
    if (listen_fd >= 0) ::close(listen_fd);
    listen_fd = -1;
    if (daemon) MHD_stop_daemon(daemon);
    daemon = nullptr;
    if (wake_fd >= 0) ::close(wake_fd);
    wake_fd = -1;
}

void LoopbackServer::Impl::accept_loop() {
    std::optional<std::string> failure;
    pollfd watched[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (true) {
        const int ready = ::poll(watched, 2, kWatchMillis);
        if (ready < 0 && errno != EINTR) {
            failure = errno_text(errno);
            break;
        }
        if (ready > 0 && watched[1].revents) break;
        if (ready > 0 && watched[0].revents && !accept_one(failure)) break;
        cut_overdue();
    }
    if (on_end) on_end(failure);
}

bool LoopbackServer::Impl::accept_one(std::optional<std::string>& failure) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        switch (err) {
            case EINTR:
            case EAGAIN:
            case ECONNABORTED:
            case EPROTO:
                return true;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM: {
                // Out of descriptors or memory for now: the waiting connection stays queued.
                log::warn(kLog, "cannot accept a connection on port " + std::to_string(port) + ": " + errno_text(err));
                pollfd wake{wake_fd, POLLIN, 0};
                ::poll(&wake, 1, 100);
                return true;
            }
            default:
                failure = errno_text(err);
                return false;
        }
    }
    int yes = 1;
    // Answers go out as headers then body; without this each would wait out the client's delayed ACK.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (!library_has_room()) {
        turn_away(fd);
        return true;
    }
    {
        std::lock_guard lock(mutex);
        if (!make_room()) {
            turn_away(fd);
            return true;
        }
        auto c = std::make_unique<OpenConnection>();
        c->fd = fd;
        c->deadline = Clock::now() + limits.request_time;
        open[fd] = std::move(c);
    }
    if (MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&peer), length) != MHD_YES) {
        // The library has closed the socket; only this thread adds connections, so the number is
        // not in use by another entry yet.
        const int err = errno;
        {
            std::lock_guard lock(mutex);
            open.erase(fd);
        }
        log::warn(kLog, "could not serve a connection on port " + std::to_string(port) + ": " + errno_text(err));
    }
    return true;
}

// The library counts a connection until it has joined its thread, after telling us it closed, and
// takes a handed-over connection in its own thread later: connections opened and closed faster than
// it reaps them fill its table while ours has room. A connection it then refuses is closed without
// a word to us (its entry and number left behind), and 0.9.75 has locked itself up on such a
// refusal. So a connection is handed over only while the library's count, with the ones it has not
// yet taken, leaves room.
bool LoopbackServer::Impl::library_has_room() {
    constexpr int kWaitMillis = 5;
    constexpr int kWaits = 200;
    for (int i = 0; i < kWaits; ++i) {
        std::size_t not_taken = 0;
        {
            std::lock_guard lock(mutex);
            for (const auto& [fd, c] : open) not_taken += c->live ? 0 : 1;
        }
        // Read after the entries: one taken in between is counted twice, never not at all.
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
        if (info && info->num_connections + not_taken < library_limit()) return true;
        pollfd wake{wake_fd, POLLIN, 0};
        if (::poll(&wake, 1, kWaitMillis) > 0) return false;  // stopping
    }
    log::warn(kLog, "turned a connection away on port " + std::to_string(port) +
                        ": closed connections are not reaped fast enough");
    return false;
}

bool LoopbackServer::Impl::make_room() {
    std::size_t held = 0;
    OpenConnection* oldest = nullptr;
    for (auto& [fd, c] : open) {
        // Closing already, or not yet taken by the library (those are bounded by its own count, and
        // a number it has not taken is not ours to shut down).
        if (c->cut || !c->live) continue;
        ++held;
        if (c->awaiting_head && (!oldest || c->free_since < oldest->free_since)) oldest = c.get();
    }
    if (held < limits.connections) return true;
    if (!oldest) return false;
    // Its own thread sees the end of the stream and closes the connection.
    ::shutdown(oldest->fd, SHUT_RDWR);
    oldest->cut = true;
    return true;
}

void LoopbackServer::Impl::cut_overdue() {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    for (auto it = open.begin(); it != open.end();) {
        auto& [fd, c] = *it;
        if (c->cut || c->deadline > now) {
            ++it;
            continue;
        }
        if (!c->live) {
            // Never announced in a whole request's time: the library dropped it unannounced.
            it = open.erase(it);
            continue;
        }
        ++it;
        // Its own thread sees the end of the stream and closes the connection.
        ::shutdown(fd, SHUT_RDWR);
        c->cut = true;
        log::debug(kLog, "cut off a connection on port " + std::to_string(port) + " that took longer than " +
                             std::to_string(limits.request_time.count()) + " s over its request");
    }
}

LoopbackServer::LoopbackServer(Limits limits, Screen screen, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->screen = std::move(screen);
    impl_->handler = std::move(handler);
}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::start(std::uint16_t port, std::function<void(const std::optional<std::string>&)> on_end) {
    impl_->on_end = std::move(on_end);
    impl_->start(port);
}

std::uint16_t LoopbackServer::port() const { return impl_->port; }

void LoopbackServer::stop() { impl_->stop(); }

std::size_t LoopbackServer::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open.size();
}

}  // namespace varnoth::http_server
