// An HTTP proxy on loopback for HTTPS requests: it answers each CONNECT with
// "HTTP/1.1 200 Connection established", as a real proxy opens a tunnel. Closing (the default)
// then drops the tunnel before any byte of the server's arrives: the proxy's 200 is the only status
// the client ever sees. Relaying joins the tunnel to the requested port on 127.0.0.1 (nothing
// else: no byte leaves the machine) and carries the bytes both ways.
// ProxyEnvironment points libcurl's https_proxy setting at it for a test's scope.
#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnoth::fakes {

class TunnelProxyFake {
public:
    enum class Tunnel { Close, Relay };

    explicit TunnelProxyFake(Tunnel tunnel = Tunnel::Close);
    ~TunnelProxyFake();
    TunnelProxyFake(const TunnelProxyFake&) = delete;
    TunnelProxyFake& operator=(const TunnelProxyFake&) = delete;

    // "http://127.0.0.1:PORT"
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The next `count` tunnels relay, whatever the proxy's own way (a caller whose first request
    // must pass before a later one meets a closed tunnel).
    void relay_next(size_t count);
    // The authority each CONNECT asked for, in order ("localhost:8443").
    std::vector<std::string> tunnels() const;

private:
    void accept_loop();
    void serve(int client);

    Tunnel tunnel_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> tunnels_;
    size_t relays_left_ = 0;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// Sets https_proxy (both spellings) to `proxy_url` and clears no_proxy and all_proxy, so that
// libcurl tunnels every https request, loopback ones included; restores them all when destroyed.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy_url);
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace varnoth::fakes
