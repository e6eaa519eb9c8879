#include "query_engine/trino/trino_engine.hpp"

#include "common/ascii_case.hpp"
#include "common/crypto.hpp"
#include "common/http_answer.hpp"
#include "common/http_client.hpp"
#include "common/request_aside.hpp"
#include "query_engine/kinds.hpp"
#include "query_engine/trino/trino_answer.hpp"
#include "query_engine/trino/trino_schema.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <limits>
#include <utility>

namespace varnoth {

namespace {

constexpr int kBusyRetries = 10;  // 502/503/504 answers in a row before giving up
// A DELETE of a query given up on ends by this, whatever the engine's request time-out.
constexpr std::chrono::seconds kAbandonTimeout{5};

// Only what a host name or an IP address can hold, so the host cannot add a path, a user part
// or a query to the URL the credentials are sent to.
bool is_plain_host(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_' || c == ':';
        if (!ok) return false;
    }
    return true;
}

std::string build_base_url(std::string_view host, uint16_t port) {
    std::string scheme;
    if (host.starts_with("https://")) {
        scheme = "https";
        host.remove_prefix(8);
    } else if (host.starts_with("http://")) {
        scheme = "http";
        host.remove_prefix(7);
    }
    while (!host.empty() && host.back() == '/') host.remove_suffix(1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!is_plain_host(host)) throw InvalidInput("Invalid Trino host: " + std::string(host));
    if (scheme.empty()) scheme = http::is_loopback_host(host) ? "http" : "https";
    std::string authority = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
    std::string url = scheme + "://" + authority + ":" + std::to_string(port);
    try {
        http::check_url_allowed(url);
    } catch (const http::HttpError&) {
        throw InvalidInput("Trino over plain HTTP is allowed only to a loopback address; use HTTPS for " +
                           std::string(host));
    }
    return url;
}

void check_header_value(std::string_view what, std::string_view value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) throw InvalidInput("Trino " + std::string(what) + " holds a control character");
}

// Scheme, host and port: the parts that decide where a request (and its credentials) goes.
std::string origin_of(std::string_view url) {
    http::Url u = http::parse_url(url);
    int port = u.port != 0 ? u.port : (u.scheme == "https" ? 443 : 80);
    return u.scheme + "://" + text::ascii_lower(u.host) + ":" + std::to_string(port);
}

// A row and its cells: what a row adds to what the call holds.
uint64_t values_of(const Row& row) { return 1 + row.size(); }

struct QueryCall {
    const CancelToken& cancel;
    const PeerFollow& follow;
    http::Headers headers;
    std::string ca_file;
    std::chrono::milliseconds timeout;

    http::Request request(std::string method, std::string url, std::string body = {}) const {
        http::Request r;
        r.method = std::move(method);
        r.url = std::move(url);
        r.headers = headers;
        r.body = std::move(body);
        r.timeout = timeout;
        r.ca_file = ca_file;
        r.cancelled = [this] { return cancel.cancelled(); };
        return r;
    }

    // Sends, retrying the coordinator's "busy" answers (502, 503, 504) with a growing pause as
    // its protocol asks; any other status outside 2xx fails with the status line, whether or not
    // its body could be read. Gives a success's body. No attempt runs past the query's deadline.
    std::string send(http::Request r) const {
        for (int attempt = 1;; ++attempt) {
            follow.check_deadline();
            r.timeout = follow.request_timeout(timeout);
            http::StatusAnswer answer;
            try {
                answer = http::send_for_status(r);
            } catch (const http::HttpError& e) {
                if (e.kind() == http::HttpError::Kind::Cancelled) throw QueryCancelled();
                follow.check_deadline();  // a time-out cut short by the deadline is the deadline's
                throw;
            }
            bool busy = answer.status == 502 || answer.status == 503 || answer.status == 504;
            if (busy && attempt < kBusyRetries) {
                cancel.pause(std::chrono::milliseconds(50 * attempt));
                continue;
            }
            if (!answer.ok()) throw Error("Trino query failed: " + http::status_line(answer.status));
            if (answer.body_failure) {
                follow.check_deadline();  // a body cut short by the deadline too
                throw Error(*answer.body_failure);
            }
            return std::move(answer.body);
        }
    }

    // Tells the coordinator to stop the query; best effort, the call is ending anyway. The stop is
    // sent aside, so the caller is answered at once.
    void abandon(const std::string& next_uri) const {
        http::AsideRequest aside;
        aside.request = request("DELETE", next_uri);
        aside.limit = kAbandonTimeout;
        aside.log_target = "trino";
        aside.what = "the cancel of the query on the coordinator";
        http::send_aside(std::move(aside));
    }
};

}  // namespace

TrinoEngine::TrinoEngine(TrinoSettings settings)
    : base_url_(build_base_url(settings.host, settings.port)),
      catalog_(std::move(settings.catalog)),
      schema_(std::move(settings.schema)),
      user_(settings.user.value_or("default")),
      ca_file_(std::move(settings.ca_file)),
      request_timeout_(settings.request_timeout),
      follow_(settings.follow) {
    check_header_value("user", user_);
    check_header_value("catalog", catalog_);
    check_header_value("schema", schema_);
    if (settings.password) {
        if (user_.find(':') != std::string::npos) throw InvalidInput("Trino user must not contain ':' with a password");
        authorization_ = "Basic " + crypto::base64_encode(user_ + ":" + *settings.password);
    }
}

std::string_view TrinoEngine::engine_kind() const { return kinds::kTrino; }

QueryResult TrinoEngine::execute_query(std::string_view sql, const CancelToken& cancel) const {
    return execute_query_limited(sql, std::numeric_limits<uint64_t>::max(), cancel);
}

QueryResult TrinoEngine::execute_query_limited(std::string_view sql, uint64_t max_rows,
                                               const CancelToken& cancel) const {
    return take_rows(FirstRows(max_rows),
                     [&](const TakeRow& take) { return follow_pages(sql, cancel, take, follow_); });
}

Capped<QueryResult> TrinoEngine::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                      const CancelToken& cancel) const {
    return take_rows(CappedRows<QueryResult>(caps),
                     [&](const TakeRow& take) { return follow_pages(sql, cancel, take, follow_); });
}

Capped<ResultText> TrinoEngine::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                          const CancelToken& cancel) const {
    return take_rows(CappedRows<ResultText>(caps),
                     [&](const TakeRow& take) { return follow_pages(sql, cancel, take, follow_); });
}

RowCount TrinoEngine::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    return take_rows(CountedRows(),
                     [&](const TakeRow& take) { return follow_pages(sql, cancel, take, deadline_only(follow_)); });
}

std::vector<std::string> TrinoEngine::follow_pages(std::string_view sql, const CancelToken& cancel,
                                                   const TakeRow& take, const FollowLimits& limits) const {
    cancel.throw_if_cancelled();
    PeerFollow follow("Trino query", limits);
    QueryCall call{cancel, follow, {}, ca_file_, request_timeout_};
    call.headers.emplace_back("X-Trino-User", user_);
    if (!catalog_.empty()) call.headers.emplace_back("X-Trino-Catalog", catalog_);
    if (!schema_.empty()) call.headers.emplace_back("X-Trino-Schema", schema_);
    if (!authorization_.empty()) call.headers.emplace_back("Authorization", authorization_);

    const std::string origin = origin_of(base_url_);
    std::optional<std::vector<std::string>> columns;
    std::optional<std::string> pending;  // where the query goes on, on the coordinator's own host
    try {
        http::Request first = call.request("POST", base_url_ + "/v1/statement", std::string(sql));
        first.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        std::string body = call.send(std::move(first));
        for (bool wanted = true;;) {
            follow.took(body.size(), 0);
            // The rows go to `take` as the page is read; a stop at the follow limits waits until
            // the page is read, so that its nextUri is known to cancel.
            std::exception_ptr stopped;
            trino::AnswerPage page = trino::read_answer_page(body, [&](Row&& row) {
                try {
                    follow.took(0, values_of(row));
                    return wanted = take(std::move(row));
                } catch (const FollowStopped&) {
                    stopped = std::current_exception();
                    return wanted = false;
                }
            });
            std::string().swap(body);
            pending.reset();
            if (page.next_uri && origin_of(*page.next_uri) != origin)
                throw Error("Trino answer points to another host (" + http::parse_url(*page.next_uri).host +
                            "); the query was stopped");
            pending = std::move(page.next_uri);
            if (page.error) throw Error("Trino query failed: " + *page.error);
            if (stopped) std::rethrow_exception(stopped);
            if (!columns && page.columns) columns = std::move(page.columns);
            if (!pending) break;
            if (!wanted) {
                call.abandon(*std::exchange(pending, std::nullopt));  // the caller has all it keeps
                break;
            }
            cancel.throw_if_cancelled();
            body = call.send(call.request("GET", *pending));
        }
    } catch (const std::exception&) {
        if (pending) call.abandon(*pending);
        if (cancel.cancelled()) throw QueryCancelled();
        throw;
    }
    return columns.value_or(std::vector<std::string>{});
}

SchemaInfo TrinoEngine::get_schema_info(std::string_view catalog, std::string_view schema,
                                        const CancelToken& cancel) const {
    std::string_view chosen_catalog = catalog.empty() ? std::string_view(catalog_) : catalog;
    std::string_view chosen_schema = schema.empty() ? std::string_view(schema_) : schema;
    return trino::schema_from_rows(execute_query(trino::schema_query(chosen_catalog, chosen_schema), cancel));
}

}  // namespace varnoth
