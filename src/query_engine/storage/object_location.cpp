/*
 * Splits bucket URIs into scheme, host and path, and turns their paths into checked object paths.
 * Both readers of full URIs go through parse_url_parts, normalized_scheme, the host check and
 * parse_object_path in that order, so they accept the same syntax and differ in what they compare
 * and which error they raise. Joining a relative path works otherwise: it escapes "." and ".."
 * where parse_object_path refuses them. No state is kept between calls.
 */
#include "query_engine/storage/object_location.hpp"

#include "common/ascii_case.hpp"
#include "common/ascii_space.hpp"

#include <cctype>
#include <cstdio>
#include <vector>

namespace varnoth::storage {

namespace {

std::string_view kind_label(LakehouseIoError::Kind kind) {
    switch (kind) {
        case LakehouseIoError::Kind::InvalidUri: return "invalid_uri";
        case LakehouseIoError::Kind::UnsupportedScheme: return "unsupported_scheme";
        case LakehouseIoError::Kind::Config: return "config";
        case LakehouseIoError::Kind::ObjectStore: return "object_store";
        case LakehouseIoError::Kind::Parse: return "parse";
        case LakehouseIoError::Kind::NotFound: return "not_found";
    }
    return "unknown";
}

// The parts of a URL that bucket URIs use. Follows the URL Standard for non-special schemes:
// the scheme is lower-cased, the host is opaque (taken as written), user info and port are
// dropped, the path ends at "?" or "#".
struct UrlParts {
    std::string scheme;
    bool has_host = false;
    std::string host;
    std::string path;
};

UrlParts parse_url_parts(std::string_view text) {
    const size_t colon = text.find(':');
    // A scheme needs a letter first and a colon after it, so "bucket/key" and "://x" are both
    // refused as relative.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        throw InvalidInput("relative URL without a base");
    for (char c : text.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            throw InvalidInput("relative URL without a base");
    UrlParts parts;
    parts.scheme = text::ascii_lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // When neither character occurs, find_first_of gives npos and substr keeps the whole rest.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        if (const size_t port = authority.rfind(':'); port != std::string_view::npos) {
            for (char c : authority.substr(port + 1))
                if (!std::isdigit(static_cast<unsigned char>(c))) throw InvalidInput("invalid port number");
            authority = authority.substr(0, port);
        }
        for (char c : authority)
            if (static_cast<unsigned char>(c) <= 0x20 || std::string_view("<>^|%[]\\").find(c) != std::string_view::npos)
                throw InvalidInput("invalid domain character");
        parts.has_host = !authority.empty();
        parts.host = std::string(authority);
    }
    parts.path = std::string(rest);
    return parts;
}

// Takes off all leading slashes, since parse_object_path would refuse the empty segment they make:
// "//a/b" becomes "a/b".
std::string_view strip_leading_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return path;
}

// Gives one spelling per service, so that "gcs" and "gs" compare equal; an empty result means the
// scheme is not supported.
std::string normalized_scheme(const std::string& scheme) {
    if (scheme == "s3") return "s3";
    if (scheme == "gs" || scheme == "gcs") return "gs";
    return "";
}

// "%" is in the set, so a name that already holds "%20" becomes "%2520" and stays distinct from
// one with a real space, which is left as it is. Bytes from 0x7f up are escaped one by one.
bool escaped_in_segment(unsigned char c) {
    return c < 0x20 || c >= 0x7f || std::string_view("\"`#%*/<>?[\\]^{|}~").find(static_cast<char>(c)) !=
                                         std::string_view::npos;
}

}  // namespace

// The label goes into what() only; message() keeps the bare text.
LakehouseIoError::LakehouseIoError(Kind kind, const std::string& message)
    : Error(std::string(kind_label(kind)) + ": " + message), kind_(kind), message_(message) {}

std::string parse_object_path(std::string_view text) {
    // Only one slash is dropped, so "a/" becomes "a", but "a//" still ends in an empty segment and
    // is refused.
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) return "";
    size_t start = 0;
    while (true) {
        const size_t end = text.find('/', start);
        const std::string_view segment = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment.empty()) throw InvalidInput("object path: empty segment in \"" + std::string(text) + "\"");
        if (segment == "." || segment == "..")
            throw InvalidInput("object path: segment \"" + std::string(segment) + "\" is not allowed");
        for (char c : segment)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                throw InvalidInput("object path: control character in segment");
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::string(text);
}

BucketUri parse_s3_or_gs_uri(std::string_view uri) {
    UrlParts url;
    try {
        url = parse_url_parts(text::trim_ascii_space(uri));
    } catch (const InvalidInput& e) {
        throw InvalidInput(std::string("bad url: ") + e.what());
    }
    const std::string scheme = normalized_scheme(url.scheme);
    if (scheme.empty()) throw InvalidInput("unsupported scheme " + url.scheme + " (expected s3:// or gs://)");
    if (!url.has_host) throw InvalidInput(url.scheme + ":// URI must be bucket.host style");
    // Outside the try block, so a path error keeps its "object path:" text and does not gain "bad
    // url:".
    return BucketUri{url.host, scheme, parse_object_path(strip_leading_slashes(url.path))};
}

BucketUri parse_lakehouse_cloud_uri(std::string_view uri) {
    try {
        return parse_s3_or_gs_uri(text::trim_ascii_space(uri));
    } catch (const InvalidInput& e) {
        throw LakehouseIoError(LakehouseIoError::Kind::InvalidUri, e.what());
    }
}

std::optional<std::string_view> strip_bucket_scheme(std::string_view uri) {
    for (std::string_view scheme : {"s3://", "gs://", "gcs://"})
        if (uri.starts_with(scheme)) return uri.substr(scheme.size());
    return std::nullopt;
}

std::string object_path_join_rel(std::string_view base, std::string_view relative) {
    std::string out(base);
    relative = strip_leading_slashes(relative);
    size_t start = 0;
    while (start <= relative.size()) {
        // The last piece has no slash after it; min turns npos into the size, and the next start
        // is then one past it, which ends the loop.
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view piece = relative.substr(start, end - start);
        start = end + 1;
        // Doubled and trailing slashes vanish here: base "t" with "a//../b/" gives "t/a/%2E%2E/b".
        if (piece.empty()) continue;
        std::string escaped;
        if (piece == ".") {
            escaped = "%2E";
        } else if (piece == "..") {
            escaped = "%2E%2E";
        } else {
            for (char c : piece) {
                if (escaped_in_segment(static_cast<unsigned char>(c))) {
                    // Room for "%", two hex digits and the closing NUL.
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                    escaped += hex;
                } else {
                    escaped += c;
                }
            }
        }
        if (!out.empty()) out += '/';
        out += escaped;
    }
    return out;
}

std::string cloud_uri_into_same_bucket_path(std::string_view uri, std::string_view store_scheme,
                                            std::string_view store_bucket) {
    using Kind = LakehouseIoError::Kind;
    UrlParts url;
    try {
        url = parse_url_parts(text::trim_ascii_space(uri));
    } catch (const InvalidInput& e) {
        throw LakehouseIoError(Kind::InvalidUri, e.what());
    }
    const std::string scheme = normalized_scheme(url.scheme);
    if (scheme.empty()) throw LakehouseIoError(Kind::UnsupportedScheme, url.scheme + " (expected s3/gs)");
    if (scheme != store_scheme)
        throw LakehouseIoError(Kind::InvalidUri, "iceberg referenced " + url.scheme + ":// but store is " +
                                                     std::string(store_scheme) + "://");
    if (!url.has_host) throw LakehouseIoError(Kind::InvalidUri, "missing bucket in " + std::string(uri));
    // The host was kept as written, so this comparison is exact, letter case included.
    if (url.host != store_bucket)
        throw LakehouseIoError(Kind::InvalidUri, "iceberg referenced bucket " + url.host +
                                                     " but store bucket is " + std::string(store_bucket));
    try {
        return parse_object_path(strip_leading_slashes(url.path));
    } catch (const InvalidInput& e) {
        throw LakehouseIoError(Kind::InvalidUri, e.what());
    }
}

}  // namespace varnoth::storage
