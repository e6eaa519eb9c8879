/*
 * Decides from the text of an address alone whether the view loads it, the desktop opens it, or it
 * is refused. The checks build on one strict scheme parser, and whatever matches no rule is
 * refused.
 */
#include "shell/navigation.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace varnoth::shell {
namespace {

// The scheme in lower case ("" when the text has none), RFC 3986 syntax.
std::string scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        // A scheme must start with a letter; digits and + - . may follow. "1http:" therefore
        // yields no scheme.
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool has_control_or_space(std::string_view uri) {
    return std::any_of(uri.begin(), uri.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace

bool is_app_url(std::string_view uri) {
    if (scheme_of(uri) != "app" || has_control_or_space(uri)) return false;
    constexpr std::string_view kAuthority = "://localhost";
    // Dropping only "app" leaves the "://" to be compared along with the host.
    std::string_view rest = uri.substr(3);
    if (rest.size() < kAuthority.size()) return false;
    for (size_t i = 0; i < kAuthority.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(rest[i])) != kAuthority[i]) return false;
    }
    rest.remove_prefix(kAuthority.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_external_url(std::string_view uri) {
    static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
    const std::string scheme = scheme_of(uri);
    if (has_control_or_space(uri)) return false;
    // Something must follow the colon: "tel:" has size 4, which is not more than 3 + 1.
    return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end() && uri.size() > scheme.size() + 1;
}

NavigationVerdict judge_navigation(std::string_view uri, NavigationKind kind) {
    // External links are tested before the kind, so one that asks for a new window still opens on
    // the desktop. An app address asking for a new window is refused by the next line.
    if (is_external_url(uri)) return NavigationVerdict::OpenExternally;
    if (kind == NavigationKind::NewWindow) return NavigationVerdict::Refuse;
    if (is_app_url(uri)) return NavigationVerdict::Load;
    // Frames the page builds itself start out blank. A blank page is inert: the bridge and the
    // page scripts exist only on app://localhost.
    if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::Load;
    return NavigationVerdict::Refuse;
}

}  // namespace varnoth::shell
