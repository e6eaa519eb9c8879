// The receiving end of the broker's redirect: a small HTTP server on 127.0.0.1 that takes the one
// GET /callback carrying this sign-in's state, shows the browser a page, and hands the code to
// the sign-in flow. Anything else (another path or method, a foreign Host, a wrong or missing
// state) is answered with an error page and the listener keeps waiting. On time-out or
// destruction the server is stopped, so the port is free for the next sign-in.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::oidc {

inline constexpr const char* kLoopbackPortVariable = "VARNOTH_LOOPBACK_PORT";
inline constexpr std::uint16_t kDefaultLoopbackPort = 53117;

// VARNOTH_LOOPBACK_PORT as an optional "+" and decimal digits up to 65535; else 53117.
std::uint16_t loopback_port_from_env();

struct CapturedRedirect {
    std::string code;
    std::string state;
};

// The redirect's query keys as the flow uses them (values percent-decoded, "+" kept, invalid
// UTF-8 gives ""; the last occurrence wins).
struct RedirectQuery {
    std::optional<std::string> code, state, error, error_description;
};
RedirectQuery parse_redirect_query(std::string_view target);
// The outcome of a redirect: the captured code and state, or the IdP's error / a missing
// parameter as Error.
CapturedRedirect redirect_outcome(const RedirectQuery& query);

class LoopbackListener {
public:
    // Binds 127.0.0.1 on the configured port and starts serving; only a redirect carrying
    // `expected_state` is taken.
    static LoopbackListener bind(std::string expected_state);

    LoopbackListener(LoopbackListener&&) noexcept;
    LoopbackListener& operator=(LoopbackListener&&) noexcept;
    ~LoopbackListener();

    std::uint16_t port() const;
    std::string redirect_uri() const;

    // Blocks until the redirect arrives or `timeout` passes; stops the server either way.
    CapturedRedirect wait(std::chrono::milliseconds timeout);

    struct State;

private:
    explicit LoopbackListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace varnoth::oidc
