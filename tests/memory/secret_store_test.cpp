/*
 * Exercises secret storage keyed by role, workspace and key over an in-memory keychain, covering
 * isolation between entries, the stored address layout and rejected address parts.
 */
#include "memory/secret_store.hpp"

#include <gtest/gtest.h>

namespace varnoth::memory {
namespace {

TEST(WorkspaceSecrets, EntriesAreSeparatedByRoleAndWorkspace) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    WorkspaceSecrets secrets(keychain);
    secrets.put("run_targets", "ws_a", "rt_gcp_bigquery", "key-a");
    secrets.put("run_targets", "ws_b", "rt_gcp_bigquery", "key-b");
    secrets.put("lakehouse_catalogs", "ws_a", "rt_gcp_bigquery", "other");

    EXPECT_EQ(secrets.get("run_targets", "ws_a", "rt_gcp_bigquery"), "key-a");
    EXPECT_EQ(secrets.get("run_targets", "ws_b", "rt_gcp_bigquery"), "key-b");
    // Reading the keychain directly pins the layout: the role ends the service name, and workspace
    // and key are joined by a slash.
    EXPECT_EQ(keychain->get("dev.varnoth.desktop.run_targets", "ws_a/rt_gcp_bigquery"), "key-a");

    EXPECT_TRUE(secrets.remove("run_targets", "ws_a", "rt_gcp_bigquery"));
    // Removing an absent entry returns false instead of throwing.
    EXPECT_FALSE(secrets.remove("run_targets", "ws_a", "rt_gcp_bigquery"));
    EXPECT_EQ(secrets.get("run_targets", "ws_a", "rt_gcp_bigquery"), std::nullopt);
    EXPECT_EQ(secrets.get("lakehouse_catalogs", "ws_a", "rt_gcp_bigquery"), "other");
}

TEST(WorkspaceSecrets, AmbiguousAddressesAreRefused) {
    WorkspaceSecrets secrets(std::make_shared<InMemoryKeychain>());
    // With a slash allowed, workspace "ws/a" with key "k" would share the account "ws/a/k" with
    // workspace "ws" and key "a/k".
    EXPECT_THROW(secrets.put("run_targets", "ws/a", "k", "v"), InvalidInput);
    EXPECT_THROW(secrets.put("run_targets", "", "k", "v"), InvalidInput);
    EXPECT_THROW(secrets.put("", "ws_a", "k", "v"), InvalidInput);
    EXPECT_THROW(secrets.get("run_targets", "ws_a", ""), InvalidInput);
}

}  // namespace
}  // namespace varnoth::memory
