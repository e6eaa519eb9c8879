// A TCP server on a free loopback port for fakes that speak a binary protocol: each accepted
// connection goes to `serve` on a thread of its own and is closed when it returns. Destroying
// the server shuts the connections still open and waits for their threads, so a fake declares
// it last: it goes first, while what `serve` touches still exists.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnoth::fakes {

class RawSocketServer {
public:
    // Throws std::runtime_error naming `what` when it cannot listen.
    RawSocketServer(const std::string& what, std::function<void(int fd)> serve);
    ~RawSocketServer();
    RawSocketServer(const RawSocketServer&) = delete;
    RawSocketServer& operator=(const RawSocketServer&) = delete;

    int port() const { return port_; }

private:
    void accept_loop();

    std::function<void(int fd)> serve_;
    int port_ = 0;  // before the socket, which sets it
    int listen_fd_ = -1;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<int> connection_fds_;
    std::thread acceptor_;
};

// A socket listening on a free loopback port, that port in `port`. Throws std::runtime_error
// naming `what` when it cannot listen.
int listen_on_loopback(const std::string& what, int& port);
// Reads exactly `size` bytes; false when the peer closes or fails first.
bool read_exact(int fd, char* buffer, size_t size);
// Sends all of `bytes`; false when the peer is gone.
bool send_all(int fd, std::string_view bytes);

}  // namespace varnoth::fakes
