/*
 * Sets one log filter after another and asks whether a message of a given level and target would
 * pass. The filter is state of the whole process, so each case must install its own before asking,
 * and the default goes back in at the end.
 */
#include "common/log.hpp"

#include <gtest/gtest.h>

using namespace varnoth;

TEST(LogFilter, DirectivesAndFallback) {
    struct Case {
        const char* filter;
        bool parses;
        log::Level level;
        const char* target;
        bool enabled;
    };
    // A directive's target also matches longer names that start with it, and it overrides the
    // general level: sqlite=error holds back a warning that info would let through.
    const Case cases[] = {
        {"debug", true, log::Level::Debug, "zolan_desktop_lib", true},
        {"warn", true, log::Level::Info, "zolan_desktop_lib", false},
        {"warn,zolan_desktop=info", true, log::Level::Info, "zolan_desktop_lib::app", true},
        {"info,sqlite=error", true, log::Level::Warn, "sqlite", false},
        // malformed: same as the default (application at info, libraries at warn)
        {"zolan_desktop=loud", false, log::Level::Info, "zolan_desktop_lib", true},
        {"zolan_desktop=loud", false, log::Level::Info, "shell", false},
        {"=,=", false, log::Level::Warn, "http_client", true},
        {"", false, log::Level::Debug, "zolan_desktop", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log::init_with(c.filter), c.parses) << c.filter;
        EXPECT_EQ(log::enabled(c.level, c.target), c.enabled) << c.filter << " " << c.target;
    }
    log::init_with(log::kDefaultFilter);
}
