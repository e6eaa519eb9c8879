/*
 * Sends single blocking HTTP requests through libcurl, and holds the URL, encoding and redaction
 * helpers that requests need. send() first checks the URL against the plain-HTTP rules, then sets
 * up a fresh curl handle and a Transfer on its stack. While curl_easy_perform runs, the header,
 * body and progress callbacks fill or read that Transfer through their user pointer. Afterwards
 * send() reads its flags to tell a deliberate stop from a failure and to choose the kind of
 * HttpError. Bodies of unsuccessful answers pass through without_credentials before they are
 * returned.
 */
#include "common/http_client.hpp"
#include "common/redact.hpp"

#include "common/ascii_case.hpp"
#include "common/hex_digit.hpp"

#include <map>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

namespace varnoth::http {
namespace {

// curl_global_init is not thread-safe in every libcurl build, and curl_easy_init would call it
// implicitly if nobody had. The once_flag makes concurrent first requests wait for a single
// initialisation.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks share during one request. curl calls them on the thread that is inside
// curl_easy_perform, so no lock is needed. The request is only pointed to and must outlive the
// transfer.
struct Transfer {
    const Request* request;
    Response response;
    size_t announced_bytes = 0;  // the answer's Content-Length, 0 when it gave none
    bool too_large = false;
    long pending_status = 0;  // of the status line being read
    long arrived_status = 0;  // set once a final answer's headers are complete
    bool stopped_after_headers = false;  // status_only ended the transfer on purpose
};

// "HTTP/1.1 200 OK" -> 200; 0 when the line has no code.
long status_of_line(std::string_view line) {
    // In "HTTP/1.1 200 OK" the space is at index 8, so the loop reads indexes 9 to 11. HTTP/2
    // lines such as "HTTP/2 204" work the same way, as nothing depends on the length of the
    // version.
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long code = 0;
    for (size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

// Room for `more` bytes and the padding after them. The first block takes the announced length
// (within the cap), so a body of known size is never copied while it grows.
void make_room(Transfer& t, size_t more) {
    std::string& body = t.response.body;
    const size_t wanted = body.size() + more + kBodyPadding;
    if (body.capacity() >= wanted) return;
    // With 300,000 bytes announced and a first piece of 16,000, the block is made for 300,000 plus
    // the padding at once. The cap bounds this, so a huge announced length cannot cause a huge
    // allocation. Without an announced length the capacity at least doubles each time, which keeps
    // the copying low.
    const size_t announced = std::min(t.announced_bytes, t.request->max_response_bytes) + kBodyPadding;
    body.reserve(std::max({wanted, body.capacity() * 2, body.empty() ? announced : 0}));
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Checked before appending, so the body never grows past the cap; a body of exactly
    // max_response_bytes still passes. curl reports the short return only as a write error, and
    // too_large is what tells send() the real reason.
    if (t->response.body.size() + n > t->request->max_response_bytes) {
        t->too_large = true;
        return 0;  // aborts the transfer
    }
    make_room(*t, n);
    t->response.body.append(data, n);
    return n;
}

// The value of a Content-Length line, 0 when it is not a plain decimal count.
size_t content_length_of(std::string_view value) {
    size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole value has to be digits: "12, 12" stops at the comma and gives 0, as does a number
    // too large for size_t. The result only sizes the first block, so 0 costs some regrowth and
    // nothing else.
    return error == std::errc() && end == value.data() + value.size() ? length : 0;
}

// curl calls this once for each complete header line, status lines and the closing blank line
// included. Returning anything but n makes curl end the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // Headers of an interim answer must not mix with those of the final one, and its length
        // must not size the final body.
        t->response.headers.clear();  // a new status line (e.g. after 100 Continue)
        t->announced_bytes = 0;
        t->pending_status = status_of_line(line);
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        // The end of the headers: an interim (1xx) answer is followed by another status line.
        if (t->pending_status < 200) return n;
        // Set here and not at the status line: a connection lost halfway through the headers then
        // still counts as no answer.
        t->arrived_status = t->pending_status;
        if (!t->request->status_only) return n;
        // The short return below makes curl_easy_perform fail; this flag lets send() treat that as
        // success.
        t->stopped_after_headers = true;
        return 0;  // ends the transfer before any of the body
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
        return s;
    };
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (text::equals_ignoring_ascii_case(name, "Content-Length")) t->announced_bytes = content_length_of(value);
    // Repeated headers are all kept in the order they arrived; Response::header returns the first
    // of them.
    t->response.headers.emplace_back(std::string(name), std::string(value));
    return n;
}

// A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK. curl calls this often during a
// transfer, and also while it waits for the peer, so cancelled() should be quick.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return (t->request->cancelled && t->request->cancelled()) ? 1 : 0;
}

// The client could not be made ready for the request: nothing about the peer is known yet.
bool is_setup_failure(CURLcode rc) {
    switch (rc) {
        case CURLE_FAILED_INIT:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE: return true;
        // A peer certificate that fails verification lands here too: that says something about the
        // peer, so send() does not report it as Setup.
        default: return false;
    }
}

// Names a request in error texts by method and host alone, as in "GET example.org". Path, query
// and user info stay out because they can carry secrets. The catch keeps an unreadable URL from
// replacing the error being built.
std::string describe(const Request& r) {
    std::string host;
    try {
        host = parse_url(r.url).host;
    } catch (...) {
        host = "?";
    }
    return r.method + " " + host;
}

}  // namespace

// An absent header and one with an empty value both give an empty string.
std::string Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::equals_ignoring_ascii_case(k, name)) return v;
    return {};
}

// Splits a URL into scheme, host, port and target, cutting from left to right. Scheme and host
// come out in lower case, and the port keeps its default when the URL names none. Throws
// InvalidInput for a scheme other than http and https, for a relative URL and for an empty host.
Url parse_url(std::string_view url) {
    Url u;
    auto sep = url.find("://");
    if (sep == std::string_view::npos) throw InvalidInput("not an absolute URL");
    for (char c : url.substr(0, sep)) u.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (u.scheme != "http" && u.scheme != "https") throw InvalidInput("unsupported URL scheme: " + u.scheme);
    std::string_view rest = url.substr(sep + 3);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    u.target = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    // A query may follow the host directly: "host?x=1" gives the target "/?x=1".
    if (!u.target.empty() && u.target.front() != '/') u.target.insert(0, "/");
    // User info ends at the last '@', so "a@b@host" gives "host" and not "b@host". The host checks
    // below depend on getting the host alone.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) throw InvalidInput("malformed IPv6 host in URL");
        // Stored without the brackets, which is the form is_loopback_host compares with "::1".
        u.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (authority.starts_with(":")) u.port = std::stoi(std::string(authority.substr(1)));
    } else {
        auto colon = authority.rfind(':');
        u.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            auto port = authority.substr(colon + 1);
            // The digit check and the limit of five digits keep std::stoi from throwing on bad or
            // overlong text. A colon with nothing after it is refused as well.
            if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5)
                throw InvalidInput("malformed port in URL");
            u.port = std::stoi(std::string(port));
        }
    }
    // The host checks compare exactly, so "LocalHost" would otherwise not count as loopback.
    for (auto& c : u.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (u.host.empty()) throw InvalidInput("URL has no host");
    return u;
}

namespace {

// True for exactly four decimal parts of one to three digits, each at most 255. This is what
// separates an address from a host name that merely begins like one: "127.0.0.1.example" fails at
// its last part, and "127.1" has too few parts.
bool is_dotted_quad(std::string_view host) {
    int parts = 0;
    size_t pos = 0;
    // The <= matters for a trailing dot: "127.0.0.1." gets one more round, whose empty part makes
    // it false.
    while (pos <= host.size()) {
        size_t dot = host.find('.', pos);
        auto part = host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return parts == 4;
}

}  // namespace

// Judges the text alone and looks up no name, so a name other than "localhost" is not loopback
// even if it resolves there. Expects the host as parse_url leaves it: lower case, no brackets.
bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 in dotted-quad form only
    return host.starts_with("127.") && is_dotted_quad(host);
}

bool is_link_local_host(std::string_view host) { return host.starts_with("169.254.") && is_dotted_quad(host); }

std::string_view reason_phrase(long status) {
    // The registered codes with their standard phrases. Never destroyed: a request sent aside may
    // still name its answer's status while the process exits.
    static const auto* const phrases = new std::map<long, std::string_view>{
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
        {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
        {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"}};
    // An unlisted code gives an empty view, which status_line turns into its placeholder: 299
    // becomes "299 <unknown status code>". Other views point at string literals and stay valid for
    // good.
    const auto it = phrases->find(status);
    return it == phrases->end() ? std::string_view() : it->second;
}

std::string status_line(long status) {
    const std::string_view phrase = reason_phrase(status);
    return std::to_string(status) + " " + std::string(phrase.empty() ? "<unknown status code>" : phrase);
}

// Passes https to any host and http to loopback only; anything else throws before a connection is
// made. A URL that cannot be parsed throws InvalidInput from parse_url, not HttpError.
void check_url_allowed(std::string_view url) {
    Url u = parse_url(url);
    if (u.scheme == "https") return;
    if (is_loopback_host(u.host)) return;
    throw HttpError(HttpError::Kind::Refused, "plain HTTP is only allowed to loopback (host " + u.host + ")");
}

namespace {

std::string percent_encoded(std::string_view text, bool keep_slash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: a negative char would be undefined for std::isalnum and would
    // index before the start of hex. UTF-8 is encoded byte by byte, so C3 A9 becomes "%C3%A9".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) { return percent_encoded(text, false); }

// Turns "a b/c" into "a%20b/c", where percent_encode gives "a%20b%2Fc". A slash that belongs
// inside one segment needs percent_encode, since here it stays a separator.
std::string percent_encode_path(std::string_view path) { return percent_encoded(path, true); }

// Never fails: a '%' without two hex digits after it is copied as it stands, so "%41%4" gives
// "A%4". A '+' stays a '+' and is not read as a space.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? text::hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? text::hex_digit_value(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Fields keep their order and empty values are kept: a="1 2" and b="" give "a=1%202&b=". Spaces
// become %20, not '+'.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += percent_encode(k);
        out += '=';
        out += percent_encode(v);
    }
    return out;
}

std::vector<std::string> form_values(const std::vector<std::pair<std::string, std::string>>& fields,
                                     std::initializer_list<std::string_view> names) {
    std::vector<std::string> values;
    for (const auto& [name, value] : fields) {
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        values.push_back(value);
        // Adds the encoded spelling only when it differs: "a+b" yields both "a+b" and "a%2Bb",
        // while "abc" yields one entry. A search for the values then finds them in plain text and
        // in a form body alike.
        if (std::string encoded = percent_encode(value); encoded != value) values.push_back(std::move(encoded));
    }
    return values;
}

// Removes the request's own credentials from a text, for peers that quote a request back in their
// error answer. Only headers named in the list below are looked for, in any letter case.
std::string without_credentials(std::string text, const Request& request) {
    static constexpr std::string_view kCredentialHeaders[] = {"authorization", "proxy-authorization",
                                                              "x-amz-security-token", "x-goog-api-key", "x-api-key"};
    // These views point into request.headers and not into text, so moving and replacing text in
    // the loop below leaves them valid.
    std::vector<std::string_view> credentials;
    for (const auto& header : request.headers) {
        const bool credential =
            std::any_of(std::begin(kCredentialHeaders), std::end(kCredentialHeaders),
                        [&](std::string_view h) { return text::equals_ignoring_ascii_case(header.first, h); });
        if (!credential) continue;
        std::string_view v = header.second;
        credentials.push_back(v);
        // "Bearer {token}", "Basic {user:password in base64}": the part a peer may quote alone.
        if (const size_t space = v.find(' '); space != std::string_view::npos) credentials.push_back(v.substr(space + 1));
    }
    // The whole value before its part, so a value quoted whole goes at once.
    for (std::string_view credential : credentials) {
        while (!credential.empty() && credential.front() == ' ') credential.remove_prefix(1);
        text = redact_secret(std::move(text), credential);
    }
    return text;
}

// Blocks until the answer is complete, fails or is cancelled. Any status counts as an answer, 4xx
// and 5xx included; HttpError means that no usable answer was read, and InvalidInput that the URL
// is malformed.
Response send(const Request& request) {
    // The URL is judged before any curl work, so a refused one never causes a lookup or a
    // connection. Without either exemption flag, check_url_allowed decides.
    if (request.allow_plain_http_any_host)
        parse_url(request.url);  // still http or https only
    else if (!(request.allow_link_local_plain_http && is_link_local_host(parse_url(request.url).host)))
        check_url_allowed(request.url);
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw HttpError(HttpError::Kind::Setup, "could not create an HTTP handle");
    CURL* h = curl.get();

    // curl receives a raw pointer to this local, which is fine because curl_easy_perform returns
    // only after the last callback.
    Transfer t{&request, {}};
    struct curl_slist* list = nullptr;
    // A NUL is refused along with line breaks because c_str() below would silently cut the header
    // there. The search set is built with an explicit length of 3, or it would itself end before
    // the NUL.
    for (const auto& [k, v] : request.headers) {
        // A line break would end the header early and start another one.
        if ((k + v).find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            // No unique_ptr owns the list until the loop is done, so this exit frees it by hand.
            curl_slist_free_all(list);
            throw HttpError(HttpError::Kind::Transport, describe(request) + ": invalid header value");
        }
        list = curl_slist_append(list, (k + ": " + v).c_str());
    }
    // curl keeps only the pointer to this list, so it has to live until curl_easy_perform has
    // returned.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx answer is returned like any other. Following it would contact a URL that the checks
    // above have not seen, and could carry the request's headers there.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would not work reliably with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
    // This limit covers the whole transfer, connecting and reading the body included. To curl a
    // value of 0 means no limit here, and its built-in default for the connect timeout below.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // CURLOPT_CUSTOMREQUEST only changes the method's name; without NOBODY curl would wait for a
    // body that an answer to HEAD never has.
    if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // POST, PUT and PATCH take this path even with an empty body, so that a length of 0 is sent.
    // curl does not copy the data, and the explicit size lets the body contain NUL bytes.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // A proxy's "200 Connection established" (https_proxy) only opens the tunnel: the header
    // callback sees the server's answers alone, so a status it records is the server's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // Progress calls are off by default, and without them on_progress would never run and a
    // request could not be cancelled.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // The order of these checks matters. The stops made by on_header and on_body both surface
        // as a general write error, so their flags are read before rc is interpreted.
        if (t.stopped_after_headers) {
            t.response.status = t.arrived_status;
            return std::move(t.response);
        }
        if (t.too_large)
            throw HttpError(HttpError::Kind::TooLarge,
                            describe(request) + ": response larger than " +
                                std::to_string(request.max_response_bytes) + " bytes",
                            t.arrived_status);
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            throw HttpError(HttpError::Kind::Cancelled, describe(request) + ": cancelled");
        if (is_setup_failure(rc))
            throw HttpError(HttpError::Kind::Setup, describe(request) + ": " + curl_easy_strerror(rc));
        // The status travels with the error, so a caller such as send_for_status can still report
        // what the server decided although the body was lost.
        if (t.arrived_status != 0)
            throw HttpError(HttpError::Kind::BodyRead,
                            describe(request) + ": reading the body of the " + std::to_string(t.arrived_status) +
                                " answer: " + (rc == CURLE_OPERATION_TIMEDOUT ? "timed out" : curl_easy_strerror(rc)),
                            t.arrived_status);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw HttpError(HttpError::Kind::Timeout, describe(request) + ": timed out");
        throw HttpError(HttpError::Kind::Transport, describe(request) + ": " + curl_easy_strerror(rc));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);
    // Only unsuccessful answers are searched, as their texts tend to be shown or logged; a
    // successful body is returned exactly as it came.
    if (!is_success(t.response.status)) t.response.body = without_credentials(std::move(t.response.body), request);
    return std::move(t.response);
}

}  // namespace varnoth::http
