/*
 * Listens on a loopback port the kernel picks, runs a callback on a separate thread for each
 * accepted connection, and offers blocking helpers that read or write a whole buffer. The accept
 * thread and the connection threads share the list of open descriptors under one mutex; the
 * destructor walks that list to wake callbacks blocked on a socket.
 */
#include "fakes/raw_socket_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace varnoth::fakes {

int listen_on_loopback(const std::string& what, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address leaves the port at 0, so bind picks a free one and getsockname has to follow to
    // learn which.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(what + " could not listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

RawSocketServer::RawSocketServer(const std::string& what, std::function<void(int fd)> serve)
    : serve_(std::move(serve)), listen_fd_(listen_on_loopback(what, port_)) {
    acceptor_ = std::thread([this] { accept_loop(); });
}

RawSocketServer::~RawSocketServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Once the acceptor has ended, nothing can add a connection, so the swap below misses no
    // thread.
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (int fd : connection_fds_) ::shutdown(fd, SHUT_RDWR);
        // Taken out so that the joins run without the mutex, which each connection thread needs to
        // remove its descriptor.
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
}

void RawSocketServer::accept_loop() {
    for (;;) {
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connection_fds_.push_back(fd);
        connections_.emplace_back([this, fd] {
            serve_(fd);
            {
                // Forgotten before it is closed: the number may be reused by another socket.
                std::lock_guard forget(mutex_);
                std::erase(connection_fds_, fd);
            }
            ::close(fd);
        });
    }
}

bool read_exact(int fd, char* buffer, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n <= 0) return false;
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace varnoth::fakes
