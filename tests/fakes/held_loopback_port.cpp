#include "fakes/held_loopback_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace varnoth::fakes {

HeldLoopbackPort::HeldLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("no loopback port could be bound");
    }
    port_ = ntohs(addr.sin_port);
}

HeldLoopbackPort::~HeldLoopbackPort() { ::close(fd_); }

void HeldLoopbackPort::listen(int backlog) {
    if (::listen(fd_, backlog) != 0) throw std::runtime_error("loopback port " + std::to_string(port_) + " could not listen");
}

}  // namespace varnoth::fakes
