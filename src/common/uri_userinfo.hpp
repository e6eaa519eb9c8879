// The "user:password@" part of a URI's authority, taken apart from the rest, so a credential in a
// URL can be kept apart from the URL and put back where it was.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>

namespace varnoth {

struct UriUserinfo {
    std::string uri;       // the URI without its userinfo and its "@"
    std::string userinfo;  // as written (percent-encoded); empty when there is none
};

// The authority runs from "://" to the first "/", "?" or "#"; its last "@" ends the userinfo. A
// text without "://" has no authority and is returned whole.
inline UriUserinfo split_uri_userinfo(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return {std::string(uri), {}};
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(uri.find_first_of("/?#", authority), uri.size());
    const std::size_t at = uri.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos) return {std::string(uri), {}};
    return {std::string(uri.substr(0, authority)) + std::string(uri.substr(authority + at + 1)),
            std::string(uri.substr(authority, at))};
}

// `text` without the userinfo of the URI in it, for a log line or an error text that names a key
// an older page made from a URL.
inline std::string without_uri_userinfo(std::string_view text) { return split_uri_userinfo(text).uri; }

// `uri` (which holds none) with `userinfo` put back after its "://"; unchanged when either is missing.
inline std::string with_uri_userinfo(std::string_view uri, std::string_view userinfo) {
    const auto scheme_end = uri.find("://");
    if (userinfo.empty() || scheme_end == std::string_view::npos) return std::string(uri);
    return std::string(uri.substr(0, scheme_end + 3)) + std::string(userinfo) + "@" +
           std::string(uri.substr(scheme_end + 3));
}

}  // namespace varnoth
