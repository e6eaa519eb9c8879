// Whether the test keyring of scripts/services/keyring.sh is up. Real-keychain tests skip without
// it, except under VARNOTH_REQUIRE_SERVICES=1 (CI), where its absence is a failure.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace varnoth::test {

inline bool test_keyring_running() {
    return std::getenv("VARNOTH_TEST_KEYRING") && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

inline bool services_required() {
    const char* v = std::getenv("VARNOTH_REQUIRE_SERVICES");
    return v && std::string(v) == "1";
}

}  // namespace varnoth::test

// Put first in a test body that needs the real keychain.
#define REQUIRE_TEST_KEYRING()                                                                      \
    do {                                                                                            \
        if (!::varnoth::test::test_keyring_running()) {                                             \
            if (::varnoth::test::services_required()) FAIL() << "the test keyring is not running"; \
            GTEST_SKIP() << "no test keyring (source scripts/services/keyring.sh; keyring_start)";  \
        }                                                                                           \
    } while (0)
