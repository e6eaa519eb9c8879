#include "mcp_server/mcp_endpoint.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "mcp_server/mcp_access.hpp"
#include "mcp_server/mcp_config.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace varnoth::mcp_server {

namespace {

constexpr const char* kSessionHeader = "Mcp-Session-Id";

std::optional<std::string> header(const httplib::Request& req, const char* name) {
    if (!req.has_header(name)) return std::nullopt;
    return req.get_header_value(name);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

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

void send_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void send_text(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain");
}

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
    const Json& id = message["id"];
    const std::string method = message["method"].get<std::string>();
    Json params = message.contains("params") ? message["params"] : Json::object();
    try {
        if (method == "ping") return rpc_result(id, Json::object());
        if (method == "tools/list") return rpc_result(id, tools_list());
        if (method == "tools/call") {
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

McpEndpoint::McpEndpoint(ToolState state, std::string token, EndpointLimits limits)
    : state_(std::move(state)), token_(std::move(token)), limits_(limits), server_(std::make_unique<httplib::Server>()) {
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
    // listener share a taken port instead of failing. TCP_NODELAY (inherited by accepted sockets):
    // a response written as headers then body would otherwise wait out the client's delayed ACK,
    // some 40 ms a call.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    });
    route();
}

McpEndpoint::~McpEndpoint() { stop(); }

void McpEndpoint::start(std::uint16_t port, std::function<void()> on_end) {
    errno = 0;
    int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        int err = errno;
        std::string address = "127.0.0.1:" + std::to_string(port);
        throw Error("failed to bind MCP server on " + address +
                    ". If the port is in use, set VARNOTH_MCP_PORT=<other-port> and restart.: " +
                    (err ? std::strerror(err) : "the address cannot be bound"));
    }
    bound_port_ = static_cast<std::uint16_t>(bound);
    auto exited = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, exited, on_end = std::move(on_end)] {
        const bool clean = server_->listen_after_bind();
        const int err = errno;
        *exited = true;
        // One write, so the line is not cut by another thread's output.
        std::cerr << (clean ? std::string("[mcp-server] server exited cleanly\n")
                            : "[mcp-server] server failed: MCP HTTP server crashed: " +
                                  std::string(err ? std::strerror(err) : "the listener stopped accepting connections") +
                                  "\n");
        if (on_end) on_end();
    });
    // A stop before the loop runs would be lost and leave the thread serving.
    while (!server_->is_running() && !*exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void McpEndpoint::stop() {
    stopping_ = true;
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string McpEndpoint::open_session() {
    std::lock_guard lock(sessions_mutex_);
    if (sessions_.size() >= limits_.max_sessions) return {};
    std::string id = crypto::to_hex(crypto::random_bytes(16));
    sessions_[id] = Session{std::chrono::steady_clock::now()};
    return id;
}

void McpEndpoint::expire_sessions() {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(sessions_mutex_);
    std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.last_used > limits_.session_idle; });
}

void McpEndpoint::route() {
    // Every request, whatever its path: loopback Host, loopback or no Origin, the bearer token.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!host_allowed(req.get_header_value("Host"))) {
            send_text(res, 403, "Forbidden: Host header is not allowed");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!origin_allowed(header(req, "Origin"))) {
            send_text(res, 403, "Forbidden: Origin is not allowed");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!bearer_matches(header(req, "Authorization"), token_)) {
            res.set_header("WWW-Authenticate", "Bearer realm=\"varnoth-mcp\"");
            send_text(res, 401, "Unauthorized");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The session a request names: 400 without one, 404 for an unknown or expired one.
    auto known_session = [this](const httplib::Request& req, httplib::Response& res) -> bool {
        expire_sessions();
        auto id = header(req, kSessionHeader);
        if (!id || id->empty()) {
            send_text(res, 400, "Bad Request: Mcp-Session-Id header is required");
            return false;
        }
        std::lock_guard lock(sessions_mutex_);
        auto it = sessions_.find(*id);
        if (it == sessions_.end()) {
            send_text(res, 404, "Not Found: Session not found");
            return false;
        }
        it->second.last_used = std::chrono::steady_clock::now();
        return true;
    };
    auto version_ok = [](const httplib::Request& req, httplib::Response& res) -> bool {
        auto version = header(req, "MCP-Protocol-Version");
        if (version && *version != kProtocolVersion) {
            send_text(res, 400, "Bad Request: Unsupported protocol version");
            return false;
        }
        return true;
    };

    const std::string path = R"(/mcp(/.*)?)";
    server_->Post(path, [this, known_session, version_ok](const httplib::Request& req, httplib::Response& res) {
        std::string accept = req.get_header_value("Accept");
        if (!contains(accept, "application/json") || !contains(accept, "text/event-stream")) {
            send_text(res, 406, "Not Acceptable: Client must accept both application/json and text/event-stream");
            return;
        }
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            send_text(res, 415, "Unsupported Media Type: Content-Type must be application/json");
            return;
        }
        Json message = parse_json_or_discarded(req.body);
        if (message.is_discarded()) {
            send_json(res, 400, rpc_error(nullptr, -32700, "Parse error"));
            return;
        }
        if (message.is_array()) {
            send_json(res, 400, rpc_error(nullptr, -32600, "Invalid Request: batches are not supported"));
            return;
        }
        if (!message.is_object() || message.value("jsonrpc", Json()) != "2.0" ||
            (message.contains("method") && !message["method"].is_string())) {
            send_json(res, 400, rpc_error(nullptr, -32600, "Invalid Request"));
            return;
        }
        bool is_request = message.contains("method") && message.contains("id");
        if (is_request && message["method"] == "initialize") {
            expire_sessions();
            std::string id = open_session();
            if (id.empty()) {
                send_text(res, 503, "Service Unavailable: too many sessions");
                return;
            }
            res.set_header(kSessionHeader, id);
            send_json(res, 200, rpc_result(message["id"], initialize_result()));
            return;
        }
        if (!known_session(req, res) || !version_ok(req, res)) return;
        // Notifications and responses need no answer.
        if (!is_request) {
            res.status = 202;
            return;
        }
        send_json(res, 200, answer(state_, message));
    });

    server_->Get(path, [this, known_session, version_ok](const httplib::Request& req, httplib::Response& res) {
        if (!contains(req.get_header_value("Accept"), "text/event-stream")) {
            send_text(res, 406, "Not Acceptable: Client must accept text/event-stream");
            return;
        }
        if (!known_session(req, res) || !version_ok(req, res)) return;
        if (++open_streams_ > limits_.max_streams) {
            --open_streams_;
            send_text(res, 409, "Conflict: too many open streams");
            return;
        }
        std::string session = req.get_header_value(kSessionHeader);
        // The server sends nothing of its own: a priming event, then keep-alive comments until
        // the session ends or the server stops.
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, session, primed = false, last = std::chrono::steady_clock::now()](
                size_t, httplib::DataSink& sink) mutable {
                if (!primed) {
                    primed = true;
                    std::string prime = "id: 0\nretry: 3000\ndata: \n\n";
                    return sink.write(prime.data(), prime.size());
                }
                while (!stopping_) {
                    {
                        std::lock_guard lock(sessions_mutex_);
                        if (!sessions_.count(session)) break;
                    }
                    if (std::chrono::steady_clock::now() - last >= limits_.keep_alive) {
                        last = std::chrono::steady_clock::now();
                        std::string ping = ": keep-alive\n\n";
                        return sink.write(ping.data(), ping.size());
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                sink.done();
                return true;
            },
            [this](bool) { --open_streams_; });
    });

    server_->Delete(path, [this, known_session](const httplib::Request& req, httplib::Response& res) {
        if (!known_session(req, res)) return;
        std::lock_guard lock(sessions_mutex_);
        sessions_.erase(req.get_header_value(kSessionHeader));
        res.status = 200;
    });
}

namespace {

Guarded<EndpointStatus>& status_slot() {
    static Guarded<EndpointStatus> slot;
    return slot;
}

}  // namespace

void start_process_endpoint(ToolState state, SecretStore& keychain) {
    // The status slot is made first so that it outlives the endpoint, whose serving thread still
    // writes it when the endpoint stops at process exit.
    Guarded<EndpointStatus>& status = status_slot();
    static std::unique_ptr<McpEndpoint> endpoint;
    if (endpoint) return;
    std::uint16_t port = resolved_port();
    try {
        auto made = std::make_unique<McpEndpoint>(std::move(state), load_or_create_token(keychain));
        // Once serving ends, cleanly or not, the endpoint is no longer running, and it stopped after
        // it started when it had been reported running; an end that comes before start returns is
        // not overwritten by the running state.
        auto ended = std::make_shared<bool>(false);
        made->start(port, [&status, port, ended] {
            status.with([&](EndpointStatus& now) {
                now = EndpointStatus{false, port, now.running};
                *ended = true;
            });
        });
        endpoint = std::move(made);
        status.with([&](EndpointStatus& now) {
            if (!*ended) now = EndpointStatus{true, endpoint->bound_port()};
        });
        std::cerr << "[mcp-server] listening on " << endpoint_url(endpoint->bound_port()) << "\n";
    } catch (const std::exception& e) {
        status.set(EndpointStatus{false, port});
        std::cerr << "[mcp-server] server failed: " << e.what() << "\n";
    }
}

EndpointStatus process_endpoint_status() { return status_slot().get(); }

}  // namespace varnoth::mcp_server
