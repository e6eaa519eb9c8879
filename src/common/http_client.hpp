// The one HTTP client of the back end (libcurl). Every call has a time-out; TLS certificates are
// always verified; plain http:// is refused except to loopback; redirects are not followed, so a
// credential only ever goes to the host it was configured for.
#pragma once
#include "common/error.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    std::chrono::milliseconds timeout{30000};          // whole transfer
    std::chrono::milliseconds connect_timeout{10000};
    size_t max_response_bytes = 64u << 20;             // larger bodies fail, never truncate silently
    std::string ca_file;                               // extra trust anchor (tests' own certificates)
    std::function<bool()> cancelled;                   // polled during the transfer; true aborts it
    // Also allows plain http:// to a link-local host (169.254.0.0/16): a cloud machine's metadata
    // server speaks nothing else. Off unless a caller asks for exactly that service.
    bool allow_link_local_plain_http = false;
    // Also allows plain http:// to any host. Only for a request that carries no credential to a
    // service that often speaks nothing else (a WebHDFS name node).
    bool allow_plain_http_any_host = false;
    // Only the status and headers are wanted: the transfer ends once the server's final answer's
    // headers are in, so a body that stalls or breaks off cannot fail it (Response::body stays empty).
    bool status_only = false;
};

// A 2xx status.
inline bool is_success(long status) { return status >= 200 && status < 300; }

// Spare capacity kept past the end of every Response::body, so that a JSON reader which reads a
// little ahead (simdjson) can read the body where it lies instead of copying it.
inline constexpr size_t kBodyPadding = 64;

struct Response {
    long status = 0;
    Headers headers;  // names as received; look up with header()
    std::string body;  // with kBodyPadding bytes of spare capacity once any body arrived

    // First header of that name, compared case-insensitively; empty when absent.
    std::string header(std::string_view name) const;
    bool ok() const { return is_success(status); }
};

// The request could not be completed. The message names the method and host, never the query
// string or any header value.
class HttpError : public Error {
public:
    enum class Kind {
        Refused,    // the URL is not allowed (plain HTTP to a remote host); nothing was sent
        Setup,      // the client could not be set up for it (TLS set-up, a trust anchor it cannot load)
        Transport,  // connection, proxy tunnel, TLS handshake or sending failed before the server's status
        Timeout,    // the time-out ran out before the status arrived
        TooLarge,   // the body ran past max_response_bytes
        Cancelled,  // the caller's cancel flag stopped it
        BodyRead,   // the server's status and headers had arrived, then reading the body failed or timed out
    };
    HttpError(Kind kind, std::string message, long status = 0)
        : Error(std::move(message)), kind_(kind), status_(status) {}
    Kind kind() const { return kind_; }
    // The status of the answer whose body could not be read (BodyRead, TooLarge); 0 when the
    // failure came before the server's status arrived. A proxy's answer to CONNECT is never it.
    long status() const { return status_; }
    bool status_arrived() const { return status_ != 0; }

private:
    Kind kind_;
    long status_;
};

struct Url {
    std::string scheme;  // lower-case
    std::string host;    // without brackets for IPv6
    int port = 0;        // 0: scheme default
    std::string target;  // path + query, at least "/"
};

// Parses absolute http(s) URLs; throws InvalidInput on anything else.
Url parse_url(std::string_view url);
bool is_loopback_host(std::string_view host);
bool is_link_local_host(std::string_view host);  // 169.254.x.y in dotted-quad form
// Throws HttpError(Refused) unless the URL is https, or http to a loopback host.
void check_url_allowed(std::string_view url);

// RFC 3986 percent-encoding of everything but unreserved characters.
std::string percent_encode(std::string_view text);
// The same for a path: each segment is encoded and the slashes between them are kept.
std::string percent_encode_path(std::string_view path);
// "%XX" becomes its byte; a "%" not followed by two hex digits stays, and so does "+".
std::string percent_decode(std::string_view text);
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
// The values of the fields named in `names`, each as given and as form_encode writes it: what a
// peer that echoes a form it was sent (a refused grant quoting its request) may show of them.
std::vector<std::string> form_values(const std::vector<std::pair<std::string, std::string>>& fields,
                                     std::initializer_list<std::string_view> names);

// The standard reason phrase of a status code ("Not Found"); empty for a code that has none.
std::string_view reason_phrase(long status);
// "404 Not Found": the code and its reason phrase, or "599 <unknown status code>".
std::string status_line(long status);

// `text` with each credential `request` carries replaced by "********": the values of its
// Authorization, Proxy-Authorization, x-amz-security-token, x-goog-api-key and x-api-key
// headers, and an Authorization value's credentials after its scheme ("Bearer {token}").
std::string without_credentials(std::string text, const Request& request);

// Sends one request and returns the answer, whatever its status. Thread-safe. A refusal's body
// (a status outside 2xx) comes without the request's credentials: callers quote refusals in their
// errors, and a peer may echo the headers it got. A 2xx body is data, kept as it came.
Response send(const Request& request);

}  // namespace varnoth::http
