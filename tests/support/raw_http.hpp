// A client of the test's own on plain sockets, for what an HTTP library would never send: a request
// line without an end, headers without an end, a body far past what it declares or one trickled a
// byte at a time, a connection that sends nothing.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <memory>
#include <vector>

namespace varnoth::testing {

class RawConnection {
public:
    explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        // A send the server no longer reads gives up instead of blocking the test.
        timeval wait{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the server stopped reading or closed the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends `filler` again and again until `limit` bytes went or the server stopped taking them;
    // the bytes it took.
    std::size_t flood(char filler, std::size_t limit) {
        const std::string block(64 * 1024, filler);
        std::size_t sent = 0;
        while (sent < limit) {
            const ssize_t n = ::send(fd_, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }

    // What the server sends until it closes the connection or `wait` passes.
    std::string read(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + wait;
        char buffer[16 * 1024];
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Whether the server has closed the connection (reading, within `wait`, what it still sends).
    bool closed_by_server(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        read(wait);
        return closed_;
    }

private:
    int fd_;
    bool closed_ = false;
};

// The status code of an HTTP answer's first line, or 0 when there is none.
inline int status_of(std::string_view answer) {
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
    return std::stoi(std::string(answer.substr(9, 3)));
}

// A request that starts with `start` and then goes on without end, and what the server must answer
// (0: it drops the connection unanswered).
struct EndlessRequest {
    const char* label;
    std::string start;
    int status;
};

// Each request is refused with its status and its connection closed long before its endless rest
// could have been read: a server that stopped reading has taken at most what the sockets' buffers
// hold.
inline void expect_refused_unread(std::uint16_t port, std::span<const EndlessRequest> requests) {
    for (const auto& r : requests) {
        RawConnection client(port);
        client.send(r.start);
        EXPECT_LT(client.flood('a', 128u << 20), 32u << 20) << r.label << ": the server kept reading";
        const std::string answer = client.read();
        if (r.status) {
            EXPECT_EQ(status_of(answer), r.status) << r.label << ": " << answer.substr(0, 200);
        }
        EXPECT_TRUE(client.closed_by_server()) << r.label;
    }
}

// Connections that hold a server's attention without ever finishing a request: some send nothing,
// some trickle `prefix` and then one byte every `pace`, until destroyed.
class StallingClients {
public:
    StallingClients(std::uint16_t port, int idle, int slow, std::string prefix,
                    std::chrono::milliseconds pace = std::chrono::milliseconds(200)) {
        for (int i = 0; i < idle; ++i) idle_.push_back(std::make_unique<RawConnection>(port));
        for (int i = 0; i < slow; ++i) {
            slow_.push_back(std::make_unique<RawConnection>(port));
            slow_.back()->send(prefix);
        }
        trickler_ = std::thread([this, pace] {
            while (!done_) {
                for (auto& c : slow_) c->send("a");
                std::this_thread::sleep_for(pace);
            }
        });
    }
    ~StallingClients() {
        done_ = true;
        trickler_.join();
    }

private:
    std::vector<std::unique_ptr<RawConnection>> idle_, slow_;
    std::atomic<bool> done_{false};
    std::thread trickler_;
};

}  // namespace varnoth::testing
