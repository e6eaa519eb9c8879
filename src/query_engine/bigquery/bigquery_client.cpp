/*
 * Sends one operation's requests to the configured service root with a bearer token and turns
 * failed ones into RequestFailed. The get and post calls pass through success_text, which refuses
 * a non-success status, down to send, which obtains the token, sets the time-out and counts the
 * bytes received. post_raw enters at send and leaves the status to its caller, while post_aside
 * bypasses send and hands over a self-contained request. The cached token, the byte count and the
 * followed deadline are shared by these calls without a lock.
 */
#include "query_engine/bigquery/bigquery_client.hpp"

#include "common/guarded.hpp"
#include "common/json_describe.hpp"
#include "common/redact.hpp"
#include "common/request_aside.hpp"
#include "query_engine/engine.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::bigquery {

namespace {

constexpr size_t kMaxErrorBodyChars = 500;
// A request sent aside ends by this, whatever the client's own time-out.
constexpr std::chrono::seconds kAsideTimeout{10};
// A cached access token is renewed this long before it expires.
constexpr std::chrono::seconds kTokenMargin{60};

// A function-local static is built on first use, whatever order other translation units initialise
// in. An empty value means the defaults of Endpoints apply.
Guarded<std::optional<Endpoints>>& endpoint_override() {
    static Guarded<std::optional<Endpoints>> value;
    return value;
}

std::string url_with_query(std::string url, const QueryParams& query) {
    if (!query.empty()) url += "?" + http::form_encode(query);
    return url;
}

}  // namespace

Endpoints default_endpoints() { return endpoint_override().get().value_or(Endpoints{}); }

void set_default_endpoints(std::optional<Endpoints> endpoints) { endpoint_override().set(std::move(endpoints)); }

// Works byte by byte, so a UTF-8 character of two bytes becomes two escapes, and a slash inside an
// id cannot start a new path segment: "a/é" gives "a%2F%C3%A9".
std::string encode_path_id(std::string_view id) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    // Unsigned, so that bytes from 0x80 up stay positive and both indexes into `hex` stay within 0
    // to 15: 0xC3 gives 12 and 3, hence "%C3".
    for (unsigned char c : id) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A body that is not JSON, not an object or without a string `error.message` falls through to the
// excerpt of the raw text. When that excerpt is empty the result is the bare status, as in "HTTP
// 503".
std::string service_error_text(long status, std::string_view body, const std::vector<std::string>& hidden) {
    auto doc = parse_json_or_discarded<nlohmann::json>(body);
    if (doc.is_object()) {
        auto error = doc.find("error");
        if (error != doc.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string())
                return "HTTP " + std::to_string(status) + ": " + answer_excerpt(message->get<std::string>(), hidden);
        }
    }
    std::string text = answer_excerpt(std::string(body), hidden, kMaxErrorBodyChars);
    return "HTTP " + std::to_string(status) + (text.empty() ? "" : ": " + text);
}

// Trailing slashes are dropped because each path brings its own leading one: a root ending in
// "v2//" and the path "/jobs" join as "v2/jobs".
Client::Client(std::unique_ptr<google::TokenSource> tokens, const Endpoints& endpoints, std::vector<std::string> hidden)
    : tokens_(std::move(tokens)),
      service_root_(endpoints.service_root),
      ca_file_(endpoints.ca_file),
      timeout_(endpoints.request_timeout),
      hidden_(std::move(hidden)) {
    while (!service_root_.empty() && service_root_.back() == '/') service_root_.pop_back();
}

std::string Client::access_token(const CancelToken& cancel) const {
    auto now = std::chrono::steady_clock::now();
    // With the 60 s margin, a token with 61 s left is reused and one with 60 s or less is
    // replaced, so that it does not expire between this check and its arrival at the service.
    if (!token_ || token_->expires_at - kTokenMargin <= now) {
        // A grant inside a query takes what the query has left, and one cut short by its deadline
        // is the deadline's.
        if (follow_) follow_->check_deadline();
        try {
            token_ = tokens_->fetch([&cancel] { return cancel.cancelled(); },
                                    follow_ ? std::optional(follow_->time_left()) : std::nullopt);
        } catch (const std::exception& e) {
            // The order decides which error the caller sees: a cancellation first, then the passed
            // deadline, and only then the failed grant itself.
            cancel.throw_if_cancelled();
            if (follow_) follow_->check_deadline();
            throw RequestFailed(std::string("could not obtain an access token: ") + e.what());
        }
    }
    return token_->value;
}

http::Response Client::send(const std::string& method, const std::string& path, const QueryParams& query,
                            const std::optional<Json>& body, const CancelToken& cancel) const {
    cancel.throw_if_cancelled();
    http::Request request;
    request.method = method;
    request.url = url_with_query(service_root_ + path, query);
    request.headers = {{"Authorization", "Bearer " + access_token(cancel)}, {"Accept", "application/json"}};
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body->dump();
    }
    // Checked after the headers are built, since fetching the token there may have used up the
    // time the query had left.
    if (follow_) follow_->check_deadline();
    request.timeout = follow_ ? follow_->request_timeout(timeout_) : timeout_;
    request.ca_file = ca_file_;
    request.cancelled = [&cancel] { return cancel.cancelled(); };
    try {
        http::Response answer = http::send(request);
        // Counted before anyone looks at the status, so the bodies of refusals add to the total as
        // well.
        received_bytes_ += answer.body.size();
        return answer;
    } catch (const std::exception& e) {
        cancel.throw_if_cancelled();
        if (follow_) follow_->check_deadline();  // a time-out cut short by the deadline is the deadline's
        throw RequestFailed(e.what());
    }
}

// A failed parse yields a discarded value, which is not an object either, so broken text and valid
// JSON such as "[1]" end in the same error.
Json answer_object(std::string_view text) {
    Json doc = parse_json_or_discarded(text);
    if (!doc.is_object()) throw RequestFailed("the answer is not a JSON object");
    return doc;
}

Json Client::get(const std::string& path, const QueryParams& query, const CancelToken& cancel) const {
    return answer_object(get_text(path, query, cancel));
}

Json Client::post(const std::string& path, const QueryParams& query, const std::optional<Json>& body,
                  const CancelToken& cancel) const {
    return answer_object(post_text(path, query, body, cancel));
}

std::string Client::get_text(const std::string& path, const QueryParams& query, const CancelToken& cancel) const {
    return success_text("GET", path, query, std::nullopt, cancel);
}

std::string Client::post_text(const std::string& path, const QueryParams& query, const std::optional<Json>& body,
                              const CancelToken& cancel) const {
    return success_text("POST", path, query, body, cancel);
}

std::string Client::success_text(const std::string& method, const std::string& path, const QueryParams& query,
                                 const std::optional<Json>& body, const CancelToken& cancel) const {
    http::Response answer = send(method, path, query, body, cancel);
    if (!answer.ok()) throw RequestFailed(service_error_text(answer.status, answer.body, hidden_));
    // A member of a local is not moved implicitly on return; without the move the whole body would
    // be copied.
    return std::move(answer.body);
}

// A refusal comes back as an ordinary answer here, which lets BigQueryEngine::dry_run report it as
// a result instead of catching an exception.
http::Response Client::post_raw(const std::string& path, const Json& body, const CancelToken& cancel) const {
    return send("POST", path, {}, body, cancel);
}

void Client::post_aside(const std::string& path, const QueryParams& query, std::string what) const {
    http::AsideRequest aside;
    aside.request.method = "POST";
    aside.request.url = url_with_query(service_root_ + path, query);
    aside.request.headers = {{"Accept", "application/json"}};
    aside.request.ca_file = ca_file_;
    aside.limit = kAsideTimeout;
    aside.log_target = "query_engine::bigquery";
    aside.what = std::move(what);
    std::optional<std::string> token;
    // Without a cached token that outlasts the margin, the fetch is left to `prepare`; the token
    // obtained there is not stored back in `token_`.
    if (token_ && token_->expires_at - kTokenMargin > std::chrono::steady_clock::now()) token = token_->value;
    // Captures a copy of the token and a share of the token source, not `this`, because the Client
    // may be gone before the request has run.
    aside.prepare = [tokens = tokens_, token = std::move(token)](http::Request& request) {
        // The grant is bounded by the request's own time-out.
        const std::string value = token ? *token : tokens->fetch(nullptr, request.timeout).value;
        request.headers.emplace_back("Authorization", "Bearer " + value);
    };
    aside.refusal = [hidden = hidden_](const http::Response& answer) {
        return service_error_text(answer.status, answer.body, hidden);
    };
    http::send_aside(std::move(aside));
}

}  // namespace varnoth::bigquery
