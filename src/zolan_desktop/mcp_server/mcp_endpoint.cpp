/*
 * Serves JSON-RPC tool calls over HTTP, in sessions that a client opens with initialize and then
 * names in a header. The HTTP server is given two callbacks: screen judges the request head, and
 * handle passes the whole request to post, event_stream or end_session by method. The session
 * table and the stop flag share one mutex, and a condition variable wakes waiting event streams
 * when a client ends a session or the endpoint stops. One endpoint per process is held at the end,
 * with its state published in a separate status slot that the serving side also writes.
 */
#include "mcp_server/mcp_endpoint.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "http_server/media_type.hpp"
#include "mcp_server/mcp_access.hpp"
#include "mcp_server/mcp_config.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <system_error>

namespace varnoth::mcp_server {

namespace {

using http_server::Request;
using http_server::Response;

constexpr const char* kSessionHeader = "Mcp-Session-Id";
// A JSON-RPC message is a method and a few arguments; a body of many small values within the byte
// cap is refused as one that is not JSON, so its tree stays a few megabytes.
constexpr JsonLimits kMessageLimits{65536};

Json rpc_error(const Json& id, int code, const std::string& message) {
    Json err = Json::object();
    err["code"] = code;
    err["message"] = message;
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["error"] = std::move(err);
    return out;
}

Json rpc_result(const Json& id, Json result) {
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["result"] = std::move(result);
    return out;
}

Response json_answer(int status, const Json& body) {
    // Invalid UTF-8 is replaced because the default handler makes dump throw, and this runs
    // outside the try block in answer.
    return Response::text(status, body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

Response text_answer(int status, std::string text) { return Response::text(status, std::move(text)); }

// Keeps the count of open event streams while a stream lives.
struct StreamSlot {
    // A constructor of its own: clang 14 does not make an aggregate from make_shared's arguments.
    explicit StreamSlot(std::atomic<std::size_t>& count) : open(count) {}
    // Refers to the endpoint's own counter, so the endpoint must outlive the slot.
    std::atomic<std::size_t>& open;
    // Only lowers the count; event_stream has already raised it before the slot is made.
    ~StreamSlot() { --open; }
};

Json initialize_result() {
    Json caps = Json::object();
    caps["tools"] = Json::object();
    Json info = Json::object();
    info["name"] = "varnoth";
    info["version"] = "1.0.0";
    Json out = Json::object();
    out["protocolVersion"] = kProtocolVersion;
    out["capabilities"] = std::move(caps);
    out["serverInfo"] = std::move(info);
    out["instructions"] =
        "Varnoth \u2014 your local data plane. Expose datasets, semantic contracts, lineage, and the evidence-pack tool "
        "to agents.";
    return out;
}

// The answer to one request after the session is known.
Json answer(const ToolState& state, const Json& message) {
    // The key must exist, since operator[] on a const object does not insert it; post has checked
    // that the id is present and the method is a string.
    const Json& id = message["id"];
    const std::string method = message["method"].get<std::string>();
    Json params = message.contains("params") ? message["params"] : Json::object();
    // Failures in here still travel as HTTP 200 with a JSON-RPC error: an RpcError keeps its own
    // code, and other standard exceptions become kInternalError.
    try {
        if (method == "ping") return rpc_result(id, Json::object());
        if (method == "tools/list") return rpc_result(id, tools_list());
        if (method == "tools/call") {
            // Checked here because get<std::string> on another type would throw and be reported as
            // an internal error instead of bad parameters.
            if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
                return rpc_error(id, kInvalidParams, "tools/call needs a tool name");
            }
            Json args = params.contains("arguments") ? params["arguments"] : Json::object();
            return rpc_result(id, call_tool(state, params["name"].get<std::string>(), args));
        }
        return rpc_error(id, -32601, "Method not found");
    } catch (const RpcError& e) {
        return rpc_error(id, e.code, e.what());
    } catch (const std::exception& e) {
        return rpc_error(id, kInternalError, e.what());
    }
}

}  // namespace

// Both callbacks capture this, so the endpoint must stay at one address while the server can call
// them.
McpEndpoint::McpEndpoint(ToolState state, std::string token, EndpointLimits limits)
    : state_(std::move(state)),
      token_(std::move(token)),
      limits_(limits),
      server_(
          limits.http, [this](const Request& head) { return screen(head); },
          [this](const Request& request) { return handle(request); }) {}

// Handlers and streams use the mutex, the sessions and the token, so the server is stopped before
// the members are destroyed.
McpEndpoint::~McpEndpoint() { stop(); }

void McpEndpoint::start(std::uint16_t port, std::function<void()> on_end) {
    const std::string bind_failure = "failed to bind MCP server on 127.0.0.1:" + std::to_string(port) +
                                     ". If the port is in use, set VARNOTH_MCP_PORT=<other-port> and restart.: ";
    auto ended = [on_end = std::move(on_end)](const std::optional<std::string>& failure) {
        // One write, so the line is not cut by another thread's output.
        std::cerr << (failure ? "[mcp-server] server failed: MCP HTTP server crashed: " + *failure + "\n"
                              : std::string("[mcp-server] server exited cleanly\n"));
        if (on_end) on_end();
    };
    try {
        server_.start(port, std::move(ended));
    } catch (const std::system_error& e) {
        throw Error(bind_failure + e.code().message());
    } catch (const std::exception& e) {
        throw Error(bind_failure + e.what());
    }
    // port_from_text lets 0 through, for which a TCP bind picks a free port, so the number is read
    // back from the server.
    bound_port_ = server_.port();
}

void McpEndpoint::stop() {
    {
        // A stream tests the flag while holding this mutex. Set without it, the flag could change
        // between that test and the sleep, and the stream would miss the wake-up until its
        // keep-alive time ran out.
        std::lock_guard lock(sessions_mutex_);
        stopping_ = true;
    }
    session_ended_.notify_all();
    server_.stop();
}

std::string McpEndpoint::open_session() {
    std::lock_guard lock(sessions_mutex_);
    // An empty id tells post that the table is full. With a limit of 2, the third session is
    // refused. Idle sessions count until they are erased, so post expires them first.
    if (sessions_.size() >= limits_.max_sessions) return {};
    std::string id = crypto::to_hex(crypto::random_bytes(16));
    sessions_[id] = Session{std::chrono::steady_clock::now()};
    return id;
}

// Runs when a request arrives, not on a timer, so an idle session stays in the table until then.
// Streams are not notified here; one whose session was erased finds out when its current wait
// ends.
void McpEndpoint::expire_sessions() {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(sessions_mutex_);
    std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.last_used > limits_.session_idle; });
}

// Everything that needs no body, before any of it is read: loopback Host, loopback or no Origin,
// the bearer token (on every path), then the route and the media types the transport names.
std::optional<Response> McpEndpoint::screen(const Request& head) const {
    // A missing Host becomes an empty name, which is refused like any other name that is not
    // loopback.
    if (!host_allowed(head.header("Host").value_or(""))) return text_answer(403, "Forbidden: Host header is not allowed");
    if (!origin_allowed(head.header("Origin"))) return text_answer(403, "Forbidden: Origin is not allowed");
    if (!bearer_matches(head.header("Authorization"), token_)) {
        Response refused = text_answer(401, "Unauthorized");
        refused.headers.push_back({"WWW-Authenticate", "Bearer realm=\"varnoth-mcp\""});
        return refused;
    }
    // The slash in the second test matters: "/mcp/x" passes, while "/mcp2" gets 404.
    if (head.path != "/mcp" && !head.path.starts_with("/mcp/")) return text_answer(404, "Not Found");
    const std::string accept = head.header("Accept").value_or("");
    if (head.method == "POST") {
        if (!http_server::accept_lists(accept, "application/json") || !http_server::accept_lists(accept, "text/event-stream"))
            return text_answer(406, "Not Acceptable: Client must accept both application/json and text/event-stream");
        if (!http_server::media_type_is(head.header("Content-Type").value_or(""), "application/json"))
            return text_answer(415, "Unsupported Media Type: Content-Type must be application/json");
        return std::nullopt;
    }
    if (head.method == "GET") {
        if (!http_server::accept_lists(accept, "text/event-stream"))
            return text_answer(406, "Not Acceptable: Client must accept text/event-stream");
        return std::nullopt;
    }
    if (head.method == "DELETE") return std::nullopt;
    Response refused = text_answer(405, "Method Not Allowed");
    refused.headers.push_back({"Allow", "GET, POST, DELETE"});
    return refused;
}

// Takes one request through the same two steps as the server's callbacks. handle does not repeat
// the head checks, so screen has to come first.
Response McpEndpoint::respond(const Request& request) {
    if (auto refused = screen(request)) return std::move(*refused);
    return handle(request);
}

Response McpEndpoint::handle(const Request& request) {
    if (request.method == "POST") return post(request);
    if (request.method == "GET") return event_stream(request);
    // Only DELETE is left here, because screen has refused the other methods.
    return end_session(request);
}

// Returns nothing when the session is known, and renews its idle time in doing so; a missing id
// gives 400 and an id not in the table gives 404.
std::optional<Response> McpEndpoint::unknown_session(const Request& request) {
    // Must come before the lock below, because expire_sessions takes the same mutex. Running
    // first, it also keeps a session past its idle limit from being renewed.
    expire_sessions();
    auto id = request.header(kSessionHeader);
    if (!id || id->empty()) return text_answer(400, "Bad Request: Mcp-Session-Id header is required");
    std::lock_guard lock(sessions_mutex_);
    auto it = sessions_.find(*id);
    if (it == sessions_.end()) return text_answer(404, "Not Found: Session not found");
    it->second.last_used = std::chrono::steady_clock::now();
    return std::nullopt;
}

namespace {

std::optional<Response> unsupported_version(const Request& request) {
    auto version = request.header("MCP-Protocol-Version");
    // A client that leaves the header out is accepted; only a differing version is refused.
    if (version && *version != kProtocolVersion) return text_answer(400, "Bad Request: Unsupported protocol version");
    return std::nullopt;
}

}  // namespace

Response McpEndpoint::post(const Request& request) {
    Json message = parse_json_or_discarded(request.body, kMessageLimits);
    if (message.is_discarded()) return json_answer(400, rpc_error(nullptr, -32700, "Parse error"));
    if (message.is_array()) return json_answer(400, rpc_error(nullptr, -32600, "Invalid Request: batches are not supported"));
    // The object test comes first because value() throws on other types. A missing "jsonrpc"
    // yields null, which differs from "2.0" and is refused. A message without a method passes,
    // since it may be a response.
    if (!message.is_object() || message.value("jsonrpc", Json()) != "2.0" ||
        (message.contains("method") && !message["method"].is_string())) {
        return json_answer(400, rpc_error(nullptr, -32600, "Invalid Request"));
    }
    // A method without an id is a notification and an id without a method is a response; both are
    // acknowledged with 202 below once the session is confirmed.
    bool is_request = message.contains("method") && message.contains("id");
    // Handled before the session check, as the client has no session id yet. An initialize without
    // an id is not a request and needs a session like other notifications.
    if (is_request && message["method"] == "initialize") {
        expire_sessions();
        std::string id = open_session();
        if (id.empty()) return text_answer(503, "Service Unavailable: too many sessions");
        Response opened = json_answer(200, rpc_result(message["id"], initialize_result()));
        opened.headers.push_back({kSessionHeader, id});
        return opened;
    }
    if (auto refused = unknown_session(request)) return std::move(*refused);
    if (auto refused = unsupported_version(request)) return std::move(*refused);
    // Notifications and responses need no answer.
    if (!is_request) return Response::text(202, "", "");
    return json_answer(200, answer(state_, message));
}

Response McpEndpoint::event_stream(const Request& request) {
    if (auto refused = unknown_session(request)) return std::move(*refused);
    if (auto refused = unsupported_version(request)) return std::move(*refused);
    // Raising the count before testing it keeps two simultaneous requests from both taking the
    // last place: with a limit of 4 and 3 open, one sees 4 and stays, the other sees 5 and steps
    // back.
    if (++open_streams_ > limits_.max_streams) {
        --open_streams_;
        return text_answer(409, "Conflict: too many open streams");
    }
    auto slot = std::make_shared<StreamSlot>(open_streams_);
    // Copied because next runs later, when the request may be gone.
    const std::string session = request.header(kSessionHeader).value_or("");
    // The server sends nothing of its own: a priming event, then keep-alive comments until the
    // session ends or the endpoint stops.
    auto stream = std::make_shared<http_server::Stream>();
    // Matches the wait in next, which can stay silent for this long.
    stream->longest_gap = limits_.keep_alive;
    // The captured slot holds this stream's place in the count for as long as the callback exists.
    stream->next = [this, slot, session, primed = false]() mutable -> std::optional<std::string> {
        if (!primed) {
            primed = true;
            return std::string("id: 0\nretry: 3000\ndata: \n\n");
        }
        std::unique_lock lock(sessions_mutex_);
        // The condition is tested before sleeping, so a session that has already ended closes the
        // stream at once. Returning nothing ends the stream; a timeout with the session still
        // present sends a comment. Waiting here does not renew the session's idle time.
        if (session_ended_.wait_for(lock, limits_.keep_alive, [&] { return stopping_ || !sessions_.count(session); }))
            return std::nullopt;
        return std::string(": keep-alive\n\n");
    };
    Response streamed;
    streamed.content_type = "text/event-stream";
    streamed.stream = std::move(stream);
    return streamed;
}

Response McpEndpoint::end_session(const Request& request) {
    if (auto refused = unknown_session(request)) return std::move(*refused);
    {
        std::lock_guard lock(sessions_mutex_);
        // Erasing an id that another DELETE has just removed does nothing, so both callers get
        // 200.
        sessions_.erase(request.header(kSessionHeader).value_or(""));
    }
    // Sent after the lock is released, so woken streams can take the mutex. They all wake, but
    // those whose session is still in the table go back to waiting.
    session_ended_.notify_all();
    return Response::text(200, "", "");
}

namespace {

// Made on first use, so the status can be asked for before any start and then holds the default
// values.
Guarded<EndpointStatus>& status_slot() {
    static Guarded<EndpointStatus> slot;
    return slot;
}

}  // namespace

// Start failures are logged and put in the status, not thrown. The endpoint pointer then stays
// null, so a later call tries again, while a call after a successful start does nothing.
void start_process_endpoint(ToolState state, SecretStore& keychain) {
    // The status slot is made first so that it outlives the endpoint, whose serving thread still
    // writes it when the endpoint stops at process exit.
    Guarded<EndpointStatus>& status = status_slot();
    static std::unique_ptr<McpEndpoint> endpoint;
    if (endpoint) return;
    std::uint16_t port = resolved_port();
    // Stays empty if endpoint_token throws, and the failure status then carries no token.
    std::optional<EndpointToken> token;
    // Every status this start writes carries the token it made.
    const auto with_token = [&token](EndpointStatus s) {
        if (token) {
            s.token = token->value;
            s.token_process_only = token->process_only;
        }
        return s;
    };
    try {
        token = endpoint_token(keychain);
        auto made = std::make_unique<McpEndpoint>(std::move(state), token->value);
        // Once serving ends, cleanly or not, the endpoint is no longer running, and it stopped after
        // it started when it had been reported running; an end that comes before start returns is
        // not overwritten by the running state.
        auto ended = std::make_shared<bool>(false);
        // Published before start, because the end callback copies the token from the slot and may
        // run before start returns.
        status.with([&](EndpointStatus& now) { now = with_token(now); });
        made->start(port, [&status, port, ended] {
            status.with([&](EndpointStatus& now) {
                // On the right, now still holds the old state, so now.running is true only if the
                // endpoint had been reported as running. The token comes from the slot because
                // with_token refers to a local that may be gone by then.
                now = EndpointStatus{false, port, now.running, now.token, now.token_process_only};
                *ended = true;
            });
        });
        // Stored only once start has succeeded. Moving the pointer leaves the object at its
        // address, so the callbacks' captured this stays valid.
        endpoint = std::move(made);
        status.with([&](EndpointStatus& now) {
            if (!*ended) now = with_token(EndpointStatus{true, endpoint->bound_port()});
        });
        std::cerr << "[mcp-server] listening on " << endpoint_url(endpoint->bound_port()) << "\n";
    } catch (const std::exception& e) {
        status.set(with_token(EndpointStatus{false, port}));
        std::cerr << "[mcp-server] server failed: " << e.what() << "\n";
    }
}

EndpointStatus process_endpoint_status() { return status_slot().get(); }

}  // namespace varnoth::mcp_server
