// A serving loop made to fail as a broken listener would: the process's listening socket on the
// port is shut down under it, so accept fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

namespace varnoth::testing {

inline void break_listener(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flag_length = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
            ntohs(address.sin_port) != port)
            continue;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 || !listening) continue;
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    ADD_FAILURE() << "no listening socket on port " << port;
}

}  // namespace varnoth::testing
