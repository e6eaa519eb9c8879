#include "identity/oidc/loopback_listener.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/unicode_text.hpp"
#include "http_server/loopback_server.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <variant>

namespace varnoth::oidc {

// Five characters at most, counted after the "+", keep the sum at 99999 or below, so it can't
// overflow; the last test then turns away values such as 70000. "+8080" gives 8080 and "0" gives
// 0, while "80a" and "++80" fall back to the default.
std::uint16_t loopback_port_from_env() {
    const char* raw = std::getenv(kLoopbackPortVariable);
    if (!raw) return kDefaultLoopbackPort;
    std::string_view text(raw);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 5) return kDefaultLoopbackPort;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDefaultLoopbackPort;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value > 65535 ? kDefaultLoopbackPort : static_cast<std::uint16_t>(value);
}

namespace {

// The three texts go into the HTML as they are, without escaping. They must stay fixed strings
// like those passed below; text taken from a request must not be put here.
std::string page(std::string_view title, std::string_view heading, std::string_view text) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
    html += title;
    html += "</title><style>"
            "body{font-family:system-ui,-apple-system,sans-serif;background:#0e1116;color:#e6edf3;display:grid;"
            "place-items:center;height:100vh;margin:0}"
            ".card{padding:32px 40px;border-radius:12px;background:#161b22;border:1px solid #30363d;"
            "text-align:center;max-width:360px}"
            "h1{font-size:18px;margin:0 0 8px;font-weight:600}"
            "p{color:#8b949e;margin:0;font-size:14px}"
            "</style></head><body><div class=\"card\"><h1>";
    html += heading;
    html += "</h1><p>";
    html += text;
    html += "</p></div></body></html>";
    return html;
}

// Built on the first call and kept for the process's life, so the returned reference stays valid.
// Initialising a function's static is thread-safe in C++.
const std::string& signed_in_page() {
    static const std::string html =
        page("Varnoth — signed in", "You are signed in", "You can close this tab and return to Varnoth.");
    return html;
}

const std::string& failed_page() {
    static const std::string html =
        page("Varnoth — sign-in failed", "Sign-in failed", "Return to Varnoth to see what went wrong and try again.");
    return html;
}

const std::string& refused_page() {
    static const std::string html = page("Varnoth — sign-in", "This link does not belong to a sign-in in progress",
                                         "Start the sign-in again from Varnoth.");
    return html;
}

// The host part of a Host or Origin value ("127.0.0.1:53117", "http://localhost:1", "[::1]:2").
std::string host_of(std::string_view value) {
    if (auto scheme = value.find("://"); scheme != std::string_view::npos) value.remove_prefix(scheme + 3);
    // A bracketed IPv6 address has colons of its own, so it is taken before the port is cut off:
    // "[::1]:2" gives "::1". Without a closing bracket, everything after "[" is kept.
    if (!value.empty() && value.front() == '[') {
        auto close = value.find(']');
        return std::string(value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(value.substr(0, value.find(':')));
}

// Guards against DNS rebinding: the browser names the loopback address it was sent to.
bool from_loopback_page(const http_server::Request& req) {
    if (!http::is_loopback_host(host_of(req.header("Host").value_or("")))) return false;
    // Origin is optional, so a request without one passes on its Host alone. "null" is what
    // browsers send for an opaque origin and passes too; a named origin has to be a loopback host.
    if (auto origin = req.header("Origin"); origin && *origin != "null" && !http::is_loopback_host(host_of(*origin)))
        return false;
    return true;
}

http_server::Response page_answer(int status, const std::string& html) {
    return http_server::Response::text(status, html, "text/html; charset=utf-8");
}

// The browser's redirect is a GET of a few hundred bytes with no body; its head is given the
// server's usual room, as a browser may add its cookies for 127.0.0.1 from other local pages.
http_server::Limits redirect_limits() {
    http_server::Limits limits;
    limits.body_bytes = 0;
    return limits;
}

}  // namespace

RedirectQuery parse_redirect_query(std::string_view target) {
    RedirectQuery query;
    // Without a "?" all four fields stay unset, which redirect_outcome() reports as a missing
    // code.
    auto mark = target.find('?');
    if (mark == std::string_view::npos) return query;
    std::string_view rest = target.substr(mark + 1);
    while (true) {
        auto amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        auto eq = piece.find('=');
        // A piece without "=" is skipped, while "code=" sets an empty value, which counts as
        // present. For "/callback?code=a%2Fb&flag&state=x" the result is code "a/b" and state "x".
        // Keys are compared as sent, without decoding.
        if (eq != std::string_view::npos) {
            std::string_view key = piece.substr(0, eq);
            std::string value = http::percent_decode(piece.substr(eq + 1));
            if (!text::is_valid_utf8(value)) value.clear();
            if (key == "code") query.code = value;
            else if (key == "state") query.state = value;
            else if (key == "error") query.error = value;
            else if (key == "error_description") query.error_description = value;
        }
        // Must come before the remove_prefix below: npos + 1 wraps to 0, so the last piece would
        // be read again without end.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return query;
}

// The error is looked at first, because a refusal normally has no code and would otherwise be
// reported as a missing parameter. Only presence is tested, so an empty code or state passes
// through.
CapturedRedirect redirect_outcome(const RedirectQuery& query) {
    if (query.error)
        throw Error("IdP returned error '" + *query.error + "': " + query.error_description.value_or(""));
    if (!query.code) throw Error("OIDC redirect missing 'code' parameter");
    if (!query.state) throw Error("OIDC redirect missing 'state' parameter");
    return CapturedRedirect{*query.code, *query.state};
}

// Lives on the heap behind a unique_ptr, so the `this` held by the server's handlers stays valid
// when the LoopbackListener is moved.
struct LoopbackListener::State {
    std::string expected_state;

    std::mutex mutex;
    std::condition_variable arrived;
    // The captured redirect, or the message of a redirect that ends the sign-in with an error.
    std::optional<std::variant<CapturedRedirect, std::string>> result;

    // Last, so it stops before the state its handlers use goes.
    http_server::LoopbackServer server{redirect_limits(), [this](const http_server::Request& head) { return screen(head); },
                                       [this](const http_server::Request& req) { return take(req); }};

    // The first outcome wins: a repeated redirect can't replace what wait() may be about to read.
    void deliver(std::variant<CapturedRedirect, std::string> value) {
        std::lock_guard lock(mutex);
        if (!result) result = std::move(value);
        arrived.notify_all();
    }

    void stop() { server.stop(); }

    // Only a GET of /callback from a loopback page carrying this sign-in's state is taken; the
    // rest is refused before any body is read. HEAD is not a redirect.
    std::optional<http_server::Response> screen(const http_server::Request& head) const {
        // A wrong path gets 404 and a bad request to the right path 400. Neither touches the
        // result, so wait() goes on waiting.
        if (head.path != "/callback") return page_answer(404, refused_page());
        auto query = parse_redirect_query(head.target);
        // The state is required of error redirects as well: "?error=access_denied" without it is
        // refused here and doesn't end the sign-in.
        if (head.method != "GET" || !from_loopback_page(head) || !query.state || *query.state != expected_state)
            return page_answer(400, refused_page());
        return std::nullopt;
    }

    // The outcome reaches the sign-in once the browser has its page: the waiting side stops the
    // server as soon as it hears.
    http_server::Response take(const http_server::Request& req) {
        // Failures are turned into text rather than thrown, since they belong to the sign-in:
        // wait() throws them again as Error on its own thread.
        std::variant<CapturedRedirect, std::string> outcome;
        http_server::Response page;
        try {
            outcome = redirect_outcome(parse_redirect_query(req.target));
            page = page_answer(200, signed_in_page());
        } catch (const std::exception& e) {
            outcome = std::string(e.what());
            page = page_answer(400, failed_page());
        }
        page.when_done = [this, outcome = std::move(outcome)]() mutable { deliver(std::move(outcome)); };
        return page;
    }
};

LoopbackListener::LoopbackListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from listener has a null state_, hence the null tests in the destructor and the
// assignment. port(), redirect_uri() and wait() have no such test and must not be called on it.
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        // The server being replaced is stopped before its state is destroyed.
        if (state_) state_->stop();
        state_ = std::move(other.state_);
    }
    return *this;
}
LoopbackListener::~LoopbackListener() {
    if (state_) state_->stop();
}

// Asks the server rather than the environment, so redirect_uri() names the port the server
// reports.
std::uint16_t LoopbackListener::port() const { return state_->server.port(); }

std::string LoopbackListener::redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/callback";
}

LoopbackListener LoopbackListener::bind(std::string expected_state) {
    auto state = std::make_unique<State>();
    state->expected_state = std::move(expected_state);
    const std::uint16_t port = loopback_port_from_env();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    try {
        state->server.start(port);
    } catch (const std::exception& e) {
        // A system_error's code gives the bare system reason; what() may carry extra context, and
        // the message already names the address.
        const auto* system = dynamic_cast<const std::system_error*>(&e);
        const std::string reason = system ? system->code().message() : e.what();
        const std::string p = std::to_string(port);
        throw Error("failed to bind loopback listener on " + address + ": " + reason + ". If port " + p +
                    " is in use, set " + kLoopbackPortVariable + "=<other-port> and add "
                    "http://127.0.0.1:<other-port>/callback to your Auth0 application's Allowed Callback URLs.");
    }
    return LoopbackListener(std::move(state));
}

CapturedRedirect LoopbackListener::wait(std::chrono::milliseconds timeout) {
    std::optional<std::variant<CapturedRedirect, std::string>> result;
    {
        std::unique_lock lock(state_->mutex);
        // The predicate covers a redirect delivered before this call as well as spurious wake-ups.
        state_->arrived.wait_for(lock, timeout, [&] { return state_->result.has_value(); });
        // Copied under the lock, which is released before the server is stopped, because a handler
        // still finishing needs the same mutex in deliver(). An outcome that arrives after this
        // copy is ignored, and the call reports a time-out.
        result = state_->result;
    }
    // The page has been answered (or nobody came): free the port either way.
    state_->stop();
    if (!result) throw Error("OIDC sign-in timed out — no redirect received");
    if (auto* message = std::get_if<std::string>(&*result)) throw Error(*message);
    return std::get<CapturedRedirect>(*result);
}

}  // namespace varnoth::oidc
