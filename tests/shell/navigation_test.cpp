#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace varnoth::shell {
namespace {

TEST(Navigation, OnlyTheAppSchemeLoadsAndWebLinksGoToTheDesktop) {
    using V = NavigationVerdict;
    struct Case {
        const char* uri;
        bool main_frame;
        V verdict;
    } cases[] = {
        {"app://localhost/", true, V::Load},
        {"app://localhost", true, V::Load},
        {"app://localhost/settings?tab=2#x", true, V::Load},
        {"APP://LOCALHOST/", true, V::Load},
        {"app://localhost:8080/", true, V::Refuse},
        {"app://user@localhost/", true, V::Refuse},
        {"app://localhost.evil.example/", true, V::Refuse},
        {"app://evil/", true, V::Refuse},
        {"app:localhost/", true, V::Refuse},
        {"https://example.com/docs", true, V::OpenExternally},
        {"http://example.com/", true, V::OpenExternally},
        {"mailto:ops@example.com", true, V::OpenExternally},
        {"tel:+15551234", true, V::OpenExternally},
        {"https://example.com/", false, V::Refuse},
        {"about:blank", true, V::Refuse},
        {"about:blank", false, V::Load},
        {"about:srcdoc", false, V::Load},
        {"file:///etc/passwd", true, V::Refuse},
        {"javascript:alert(1)", true, V::Refuse},
        {"data:text/html,hi", true, V::Refuse},
        {"ftp://example.com/", true, V::Refuse},
        {"https:", true, V::Refuse},
        {"https://exa mple.com/", true, V::Refuse},
        {"", true, V::Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_navigation(c.uri, c.main_frame), c.verdict) << c.uri << " main_frame=" << c.main_frame;
    }
}

}  // namespace
}  // namespace varnoth::shell
