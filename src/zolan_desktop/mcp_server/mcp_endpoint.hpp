// The streamable HTTP transport at /mcp on 127.0.0.1: stateful sessions, JSON-RPC over POST,
// a keep-alive event stream over GET and session end over DELETE.
#pragma once
#include "http_server/loopback_server.hpp"
#include "identity/keychain.hpp"
#include "mcp_server/mcp_tools.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnoth::mcp_server {

inline constexpr const char* kProtocolVersion = "2025-11-25";

struct EndpointLimits {
    std::size_t max_sessions = 64;
    std::chrono::seconds session_idle{30 * 60};
    std::size_t max_streams = 4;
    std::chrono::milliseconds keep_alive{15000};
    // What one client request may send and how long it may take. The body cap is 1 MiB: a real
    // request is a JSON-RPC message of a few hundred bytes (a tool's arguments are a question, an
    // id, a few tags), and 1 MiB of the most wasteful JSON (`[[],[],...]`) parses into about 23 MB.
    http_server::Limits http{};
};

class McpEndpoint {
public:
    McpEndpoint(ToolState state, std::string token, EndpointLimits limits = {});
    ~McpEndpoint();
    McpEndpoint(const McpEndpoint&) = delete;
    McpEndpoint& operator=(const McpEndpoint&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and serves on its own thread. Throws Error with
    // the bind-failure message. When serving ends the thread prints "[mcp-server] server exited
    // cleanly" (after stop) or the crash line, then calls `on_end`.
    void start(std::uint16_t port, std::function<void()> on_end = {});
    void stop();
    std::uint16_t bound_port() const { return bound_port_; }
    // Event streams open right now (a closed client's stream counts until its next write fails).
    std::size_t open_streams() const { return open_streams_; }

    // A request already read off its connection, answered as the server answers it: screened, then
    // handled. For callers that hold such requests themselves (the fuzz target).
    http_server::Response respond(const http_server::Request& request);

private:
    struct Session {
        std::chrono::steady_clock::time_point last_used;
    };

    std::optional<http_server::Response> screen(const http_server::Request& head) const;
    http_server::Response handle(const http_server::Request& request);
    http_server::Response post(const http_server::Request& request);
    http_server::Response event_stream(const http_server::Request& request);
    http_server::Response end_session(const http_server::Request& request);
    // The session a request names, made current; else the 400 or 404 answer.
    std::optional<http_server::Response> unknown_session(const http_server::Request& request);
    std::string open_session();
    void expire_sessions();

    ToolState state_;
    std::string token_;
    EndpointLimits limits_;
    std::uint16_t bound_port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> open_streams_{0};
    std::mutex sessions_mutex_;
    std::condition_variable session_ended_;  // a session deleted, or the endpoint stopping
    std::map<std::string, Session> sessions_;
    // Last, so it stops before the state its handlers use goes.
    http_server::LoopbackServer server_;
};

// The process's endpoint: started once by the start-up task, read by mcp_server_status.
// Prints the listening or failure line on stderr; never throws.
void start_process_endpoint(ToolState state, SecretStore& keychain);
struct EndpointStatus {
    bool running = false;
    std::uint16_t port = 0;
    bool stopped_after_start = false;  // it served, then its serving ended
    std::optional<std::string> token;  // the token it was started with, once one was made
    bool token_process_only = false;   // no keychain held it: a restart makes a new one
};
EndpointStatus process_endpoint_status();

}  // namespace varnoth::mcp_server
