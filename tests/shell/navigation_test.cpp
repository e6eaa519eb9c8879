/*
 * Runs a table of addresses through the function that decides whether a navigation loads in the
 * app, goes to the desktop or is refused. Each row pairs an address with the way it was opened,
 * since the same address can get a different verdict in a new window.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace varnoth::shell {
namespace {

// The app's host must match as a whole, though in any case: a port, a user name or a longer host
// name is refused. No new-window row loads in the app; about:blank loads in place but is refused
// as a new window.
TEST(Navigation, OnlyTheAppSchemeLoadsAndWebLinksGoToTheDesktop) {
    using V = NavigationVerdict;
    constexpr auto nav = NavigationKind::Navigate;
    constexpr auto win = NavigationKind::NewWindow;
    struct Case {
        const char* uri;
        NavigationKind kind;
        V verdict;
    } cases[] = {
        {"app://localhost/", nav, V::Load},
        {"app://localhost", nav, V::Load},
        {"app://localhost/settings?tab=2#x", nav, V::Load},
        {"APP://LOCALHOST/", nav, V::Load},
        {"app://localhost:8080/", nav, V::Refuse},
        {"app://user@localhost/", nav, V::Refuse},
        {"app://localhost.evil.example/", nav, V::Refuse},
        {"app://evil/", nav, V::Refuse},
        {"app:localhost/", nav, V::Refuse},
        {"https://example.com/docs", nav, V::OpenExternally},
        {"http://example.com/", nav, V::OpenExternally},
        {"mailto:ops@example.com", nav, V::OpenExternally},
        {"tel:+15551234", nav, V::OpenExternally},
        {"https://example.com/", win, V::OpenExternally},
        {"app://localhost/", win, V::Refuse},
        {"about:blank", win, V::Refuse},
        {"about:blank", nav, V::Load},
        {"about:srcdoc", nav, V::Load},
        {"file:///etc/passwd", nav, V::Refuse},
        {"javascript:alert(1)", nav, V::Refuse},
        {"data:text/html,hi", nav, V::Refuse},
        {"ftp://example.com/", nav, V::Refuse},
        {"https:", nav, V::Refuse},
        {"https://exa mple.com/", nav, V::Refuse},
        {"", nav, V::Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_navigation(c.uri, c.kind), c.verdict) << c.uri << " new window=" << (c.kind == win);
    }
}

}  // namespace
}  // namespace varnoth::shell
