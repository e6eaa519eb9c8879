// The libsecret keychain against the throwaway gnome-keyring, and the in-memory double through the
// same cases.
#include "identity/keychain.hpp"
#include "identity/secret_service_keychain.hpp"
#include "keychain_env.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace varnoth {
namespace {

// Accounts unique to this run: test binaries share one keyring and run in parallel.
std::string unique_account(const std::string& name) {
    // The static is set once per process, so accounts within one process share a random prefix,
    // while another process draws its own.
    static const std::string run = std::to_string(std::random_device{}());
    return "test-" + run + "-" + name;
}

// The bool parameter picks the store: false is the in-memory double, true the real Secret Service.
// The cases use only the SecretStore interface, so both must give the same answers.
class KeychainContract : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            // A skip or failure here returns from SetUp with store still null; googletest then
            // does not run the test body.
            REQUIRE_TEST_KEYRING();
            store = std::make_unique<SecretServiceKeychain>();
        } else {
            store = std::make_unique<InMemoryKeychain>();
        }
    }
    std::unique_ptr<SecretStore> store;
    const std::string service = "com.varnoth.desktop.test";
};

TEST_P(KeychainContract, RoundTripReplaceAndRemove) {
    const auto account = unique_account("round-trip");
    EXPECT_EQ(store->get(service, account), std::nullopt);
    EXPECT_FALSE(store->remove(service, account));

    const std::string payload = "  {\"password\":\"p\\u00e4ss w\xc3\xb6rd\"}\n ";
    store->set(service, account, payload);
    EXPECT_EQ(store->get(service, account), payload);  // byte for byte, blanks kept

    store->set(service, account, "second");
    EXPECT_EQ(store->get(service, account), "second");
    // The service is part of the key, so the same account under another service finds nothing.
    EXPECT_EQ(store->get(service + ".other", account), std::nullopt);

    EXPECT_TRUE(store->remove(service, account));
    EXPECT_FALSE(store->remove(service, account));
    EXPECT_EQ(store->get(service, account), std::nullopt);
}

TEST_P(KeychainContract, EmptyPayloadIsStoredNotMissing) {
    const auto account = unique_account("empty");
    store->set(service, account, "");
    // An empty secret must come back as an engaged optional, distinct from the nullopt of a
    // missing one.
    EXPECT_EQ(store->get(service, account), std::string());
    store->remove(service, account);
}

INSTANTIATE_TEST_SUITE_P(Keychains, KeychainContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SecretService" : "InMemory"; });

}  // namespace
}  // namespace varnoth
