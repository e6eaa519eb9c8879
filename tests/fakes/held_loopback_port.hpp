// A TCP socket bound to a free loopback port and held until destroyed. It is bound without
// SO_REUSEADDR, so no other socket (a fake started later, another test) can bind the port meanwhile.
// Unless listen() is called, a connection to it is refused; after it, connections wait in the
// backlog and are never accepted.
#pragma once
#include <string>

namespace varnoth::fakes {

class HeldLoopbackPort {
public:
    HeldLoopbackPort();  // throws std::runtime_error when no port can be bound
    ~HeldLoopbackPort();
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

    void listen(int backlog);  // throws std::runtime_error

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace varnoth::fakes
