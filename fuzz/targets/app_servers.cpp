// The app's own HTTP servers as any local process reaches them: the input's bytes go as they are to
// a fresh connection of the MCP endpoint (road 0) or of the sign-in listener (road 1), which is then
// half closed. The server must answer or close the connection within a few seconds, and serve the
// next input.
#include "identity/oidc/loopback_listener.hpp"
#include "mcp_server/mcp_endpoint.hpp"
#include "memory/knowledge_base.hpp"
#include "support/fuzz_input.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

using namespace varnoth;

namespace {

struct Servers {
    mcp_server::McpEndpoint endpoint{tool_state(), "fuzz-token"};
    oidc::LoopbackListener listener = bind_listener();

    Servers() { endpoint.start(0); }

    static mcp_server::ToolState tool_state() {
        mcp_server::ToolState state;
        state.knowledge_base = std::make_shared<Guarded<KnowledgeBaseRef>>(
            std::make_shared<KnowledgeBase>(KnowledgeBase::init(fuzz::scratch_folder() / "knowledge.db")));
        state.active_engine = std::make_shared<Guarded<EngineRef>>();
        return state;
    }
    static oidc::LoopbackListener bind_listener() {
        setenv(oidc::kLoopbackPortVariable, "0", 1);
        return oidc::LoopbackListener::bind("fuzz-state");
    }
};

Servers& servers() {
    static Servers s;
    return s;
}

// Sends `bytes`, half closes, and reads until the server closes.
void exchange(std::uint16_t port, std::string_view bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fuzz::expect(fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                 "the server takes a connection");
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) break;  // refused and closed before the rest was read
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[16 * 1024];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;  // the fuzzer's own timer
        fuzz::expect(ready == 1, "the server answers or closes within 5 s");
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    // Closed with a reset, so a long run does not use up the local ports in TIME_WAIT.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Servers& s = servers();
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 2);
    exchange(road.pick == 0 ? s.endpoint.bound_port() : s.listener.port(), road.rest);
    return 0;
}
