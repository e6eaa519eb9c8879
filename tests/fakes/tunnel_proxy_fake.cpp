#include "fakes/tunnel_proxy_fake.hpp"

#include "fakes/raw_socket_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace varnoth::fakes {

namespace {

// How often a waiting thread looks at the stop flag.
constexpr int kPollMs = 50;

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace

TunnelProxyFake::TunnelProxyFake(Tunnel tunnel) : tunnel_(tunnel) {
    listen_fd_ = listen_on_loopback("tunnel proxy", port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TunnelProxyFake::~TunnelProxyFake() {
    stopping_ = true;
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listen_fd_);
}

void TunnelProxyFake::relay_next(size_t count) {
    std::lock_guard lock(mutex_);
    relays_left_ = count;
}

std::vector<std::string> TunnelProxyFake::tunnels() const {
    std::lock_guard lock(mutex_);
    return tunnels_;
}

void TunnelProxyFake::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listen_fd_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            serve(client);
            ::close(client);
        });
    }
}

void TunnelProxyFake::serve(int client) {
    // The request head: "CONNECT host:port HTTP/1.1" and its headers.
    std::string head;
    char buffer[16384];
    size_t end = std::string::npos;
    while (end == std::string::npos && head.size() < 8192 && !stopping_) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<size_t>(n));
        end = head.find("\r\n\r\n");
    }
    if (end == std::string::npos) return;
    const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
    if (!line.starts_with("CONNECT ")) {
        send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const std::string authority(line.substr(8, line.find(' ', 8) - 8));
    Tunnel tunnel = tunnel_;
    {
        std::lock_guard lock(mutex_);
        tunnels_.push_back(authority);
        if (relays_left_ > 0) {
            --relays_left_;
            tunnel = Tunnel::Relay;
        }
    }
    constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (tunnel == Tunnel::Close) {
        send_all(client, kEstablished);
        return;  // the tunnel ends before the server could say anything
    }
    const int target = connect_loopback(std::atoi(authority.substr(authority.rfind(':') + 1).c_str()));
    if (target < 0) {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    bool open = send_all(client, kEstablished) && send_all(target, std::string_view(head).substr(end + 4));
    while (open && !stopping_) {
        pollfd ends[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        if (::poll(ends, 2, kPollMs) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (ends[i].revents == 0) continue;
            const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            open = n > 0 && send_all(ends[1 - i].fd, std::string_view(buffer, static_cast<size_t>(n)));
        }
    }
    ::close(target);
}

ProxyEnvironment::ProxyEnvironment(const std::string& proxy_url) {
    const auto set = [this](const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    set("https_proxy", proxy_url.c_str());
    set("HTTPS_PROXY", proxy_url.c_str());
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) set(name, nullptr);
}

ProxyEnvironment::~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

}  // namespace varnoth::fakes
