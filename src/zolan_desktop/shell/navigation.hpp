// Which URLs the web view may load. The view shows only the app's own scheme; web, mail and
// telephone links go to the desktop's default application; everything else is refused.
#pragma once
#include <string_view>

namespace varnoth::shell {

inline constexpr const char* kStartUrl = "app://localhost/";

// app://localhost with no port or user part, followed by a path, query, fragment or nothing.
bool is_app_url(std::string_view uri);

// http:, https:, mailto: or tel: — the schemes handed to the desktop opener.
bool is_external_url(std::string_view uri);

enum class NavigationVerdict { Load, OpenExternally, Refuse };

// Navigate: the view itself or one of its frames is to show `uri` (WebKit does not say which).
// NewWindow: the page asked for a new window; the app has only one.
enum class NavigationKind { Navigate, NewWindow };

NavigationVerdict judge_navigation(std::string_view uri, NavigationKind kind);

}  // namespace varnoth::shell
