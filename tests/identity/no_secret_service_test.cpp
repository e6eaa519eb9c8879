// Runs with DBUS_SESSION_BUS_ADDRESS pointing at nothing (its own process: the session bus
// connection is per process). Every keychain call fails with a message that names the cause.
#include "identity/secret_service_keychain.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

TEST(NoSecretService, EveryCallSaysTheKeychainIsUnreachable) {
    SecretServiceKeychain keychain;
    const std::string expected =
        "Couldn't access platform secure storage: no desktop keychain (Secret Service) is reachable in this session";
    auto check = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "keychain call succeeded without a Secret Service";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainError::Kind::unreachable);
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    };
    check([&] { keychain.set("svc", "acct", "secret"); });
    check([&] { keychain.get("svc", "acct"); });
    check([&] { keychain.remove("svc", "acct"); });
}

}  // namespace
}  // namespace varnoth
