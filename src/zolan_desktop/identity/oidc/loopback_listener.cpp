#include "identity/oidc/loopback_listener.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/unicode_text.hpp"

#include <httplib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <variant>

namespace varnoth::oidc {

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
    if (!value.empty() && value.front() == '[') {
        auto close = value.find(']');
        return std::string(value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(value.substr(0, value.find(':')));
}

// Guards against DNS rebinding: the browser names the loopback address it was sent to.
bool from_loopback_page(const httplib::Request& req) {
    if (!http::is_loopback_host(host_of(req.get_header_value("Host")))) return false;
    if (req.has_header("Origin")) {
        auto origin = req.get_header_value("Origin");
        if (origin != "null" && !http::is_loopback_host(host_of(origin))) return false;
    }
    return true;
}

}  // namespace

RedirectQuery parse_redirect_query(std::string_view target) {
    RedirectQuery query;
    auto mark = target.find('?');
    if (mark == std::string_view::npos) return query;
    std::string_view rest = target.substr(mark + 1);
    while (true) {
        auto amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        auto eq = piece.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = piece.substr(0, eq);
            std::string value = http::percent_decode(piece.substr(eq + 1));
            if (!text::is_valid_utf8(value)) value.clear();
            if (key == "code") query.code = value;
            else if (key == "state") query.state = value;
            else if (key == "error") query.error = value;
            else if (key == "error_description") query.error_description = value;
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return query;
}

CapturedRedirect redirect_outcome(const RedirectQuery& query) {
    if (query.error)
        throw Error("IdP returned error '" + *query.error + "': " + query.error_description.value_or(""));
    if (!query.code) throw Error("OIDC redirect missing 'code' parameter");
    if (!query.state) throw Error("OIDC redirect missing 'state' parameter");
    return CapturedRedirect{*query.code, *query.state};
}

struct LoopbackListener::State {
    httplib::Server server;
    std::thread thread;
    std::uint16_t port = 0;
    std::string expected_state;

    std::mutex mutex;
    std::condition_variable arrived;
    // The captured redirect, or the message of a redirect that ends the sign-in with an error.
    std::optional<std::variant<CapturedRedirect, std::string>> result;

    void deliver(std::variant<CapturedRedirect, std::string> value) {
        std::lock_guard lock(mutex);
        if (!result) result = std::move(value);
        arrived.notify_all();
    }

    void stop() {
        if (thread.joinable()) {
            server.stop();
            thread.join();
        }
    }
};

LoopbackListener::LoopbackListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        if (state_) state_->stop();
        state_ = std::move(other.state_);
    }
    return *this;
}
LoopbackListener::~LoopbackListener() {
    if (state_) state_->stop();
}

std::uint16_t LoopbackListener::port() const { return state_->port; }

std::string LoopbackListener::redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/callback";
}

LoopbackListener LoopbackListener::bind(std::string expected_state) {
    auto state = std::make_unique<State>();
    State* s = state.get();
    s->expected_state = std::move(expected_state);
    s->server.set_keep_alive_max_count(1);
    s->server.set_read_timeout(std::chrono::seconds(5));
    s->server.Get("/callback", [s](const httplib::Request& req, httplib::Response& res) {
        // HEAD is routed to GET handlers; only a real GET from a loopback page counts.
        auto query = parse_redirect_query(req.target);
        if (req.method != "GET" || !from_loopback_page(req) || !query.state || *query.state != s->expected_state) {
            res.status = 400;
            res.set_content(refused_page(), "text/html; charset=utf-8");
            return;
        }
        try {
            auto captured = redirect_outcome(query);
            res.set_content(signed_in_page(), "text/html; charset=utf-8");
            s->deliver(std::move(captured));
        } catch (const std::exception& e) {
            res.status = 400;
            res.set_content(failed_page(), "text/html; charset=utf-8");
            s->deliver(std::string(e.what()));
        }
    });

    const std::uint16_t port = loopback_port_from_env();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    errno = 0;
    int bound = port == 0 ? s->server.bind_to_any_port("127.0.0.1") : (s->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::string reason = errno != 0 ? std::strerror(errno) : "could not bind";
        const std::string p = std::to_string(port);
        throw Error("failed to bind loopback listener on " + address + ": " + reason + ". If port " + p +
                    " is in use, set " + kLoopbackPortVariable + "=<other-port> and add "
                    "http://127.0.0.1:<other-port>/callback to your Auth0 application's Allowed Callback URLs.");
    }
    s->port = static_cast<std::uint16_t>(bound);
    s->thread = std::thread([s] { s->server.listen_after_bind(); });
    // stop() is a no-op until the server runs; wait for it so a quick time-out cannot hang.
    while (!s->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return LoopbackListener(std::move(state));
}

CapturedRedirect LoopbackListener::wait(std::chrono::milliseconds timeout) {
    std::optional<std::variant<CapturedRedirect, std::string>> result;
    {
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait_for(lock, timeout, [&] { return state_->result.has_value(); });
        result = state_->result;
    }
    // The page has been answered (or nobody came): free the port either way.
    state_->stop();
    if (!result) throw Error("OIDC sign-in timed out — no redirect received");
    if (auto* message = std::get_if<std::string>(&*result)) throw Error(*message);
    return std::get<CapturedRedirect>(*result);
}

}  // namespace varnoth::oidc
