// Runs with DBUS_SESSION_BUS_ADDRESS pointing at nothing (its own process: the session bus
// connection is per process). Every keychain call fails with a message that names the cause.
#include "identity/secret_service_keychain.hpp"
#include "identity_fixture.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

// Runs the Secret Service keychain without a reachable session bus, first directly and then behind
// the dispatcher. Direct calls must throw KeychainError of kind unreachable, and the three
// credential commands must pass its text on without echoing the payload. Deleting a workspace must
// still succeed, even with a profile marked as having a secret.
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
            // rfind with start 0 can only match at the beginning, so the message must open with
            // this text but may carry further detail after it.
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    };
    check([&] { keychain.set("svc", "acct", "secret"); });
    check([&] { keychain.get("svc", "acct"); });
    check([&] { keychain.remove("svc", "acct"); });
}

TEST(NoSecretService, SecretCommandsFailClearlyAndWorkspaceDeleteStillWorks) {
    testing::IdentityRuntime rt(std::make_shared<SecretServiceKeychain>());
    for (const char* command : {"save_connection_credentials", "load_connection_credentials",
                                "delete_connection_credentials"}) {
        // One argument set serves all three commands; the payload's "password" key doubles as the
        // marker searched for in the error.
        const std::string message = rt.error(command, {{"profileKey", "pg"}, {"secretPayload", "{\"password\":\"p\"}"}});
        EXPECT_NE(message.find("no desktop keychain (Secret Service) is reachable"), std::string::npos) << message;
        EXPECT_EQ(message.find("password"), std::string::npos) << message;
    }
    const std::string ws = rt.ok("create_workspace", {{"name", "W"}})["workspace_id"];
    rt.ok("register_connection_profile", {{"workspaceId", ws}, {"profileKey", "pg"}, {"label", "PG"},
                                          {"provider", "postgres"}, {"publicConfigJson", "{}"}, {"hasSecret", true}});
    EXPECT_EQ(rt.ok("delete_workspace", {{"workspaceId", ws}}), nullptr);
}

}  // namespace
}  // namespace varnoth
