// Connection secrets through the dispatcher, against the in-memory keychain and, when the test
// keyring runs, the real Secret Service; the safe delete; applying detected cloud credentials.
#include "fake_home.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/secret_service_keychain.hpp"
#include "identity_fixture.hpp"
#include "keychain_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace varnoth {
namespace {

using testing::IdentityRuntime;

// Drives credential, profile, workspace and safe-delete commands through the dispatcher and then
// inspects the keychain directly, because the commands reveal field names but not values. The
// fixtures keep a pointer to the same keychain object that the runtime uses, so a write by a
// command is visible to the test at once. The parameterised cases run on both stores; failure,
// dependency and cloud-detection cases use doubles. Secrets are addressed by workspace id and
// profile key together, and most checks guard that separation.
class SecretCommands : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            // On a skip this leaves SetUp before the runtime is built, so neither keychain nor rt
            // may be used afterwards.
            REQUIRE_TEST_KEYRING();
            keychain = std::make_shared<SecretServiceKeychain>();
        } else {
            keychain = std::make_shared<InMemoryKeychain>();
        }
        // The runtime gets the same shared keychain, and each test starts on a fresh knowledge
        // base.
        rt = std::make_unique<IdentityRuntime>(keychain);
    }
    std::string workspace(const std::string& name) { return rt->ok("create_workspace", {{"name", name}})["workspace_id"]; }
    // Reads past the dispatcher, since the load command does not hand out values; nullopt means
    // nothing is stored for this workspace and key.
    std::optional<std::string> stored(const std::string& ws, const std::string& key) {
        return load_credential_secret(*keychain, ws, key);
    }

    std::shared_ptr<SecretStore> keychain;
    std::unique_ptr<IdentityRuntime> rt;
};

TEST_P(SecretCommands, WorkspacesWithTheSameProfileKeyKeepSeparateSecrets) {
    const std::string a = workspace("A"), b = workspace("B");
    // The two payloads differ in value and in fields, so a mix-up between workspaces shows in
    // either check. The trailing blank in the first would expose trimming.
    const std::string pa = R"({"password":"alpha pass "})", pb = R"({"password":"beta","token":"t"})";
    rt->ok("save_connection_credentials", {{"workspaceId", a}, {"profileKey", "pg"}, {"secretPayload", pa}});
    rt->ok("save_connection_credentials", {{"workspaceId", b}, {"profileKey", "pg"}, {"secretPayload", pb}});
    // Both saves used the key "pg"; had the workspace not been part of the address, the second
    // would have overwritten the first.
    EXPECT_EQ(stored(a, "pg"), pa);
    EXPECT_EQ(stored(b, "pg"), pb);

    // The page learns which fields exist, never a value.
    const Json loaded = rt->ok("load_connection_credentials", {{"workspaceId", b}, {"profileKey", "pg"}});
    EXPECT_EQ(loaded, Json::parse(R"({"stored":true,"fields":["password","token"]})"));
    // A key with no saved secret gives null rather than an error or an object with stored set to
    // false.
    EXPECT_EQ(rt->ok("load_connection_credentials", {{"workspaceId", a}, {"profileKey", "never"}}), nullptr);

    rt->ok("delete_connection_credentials", {{"workspaceId", a}, {"profileKey", "pg"}});
    rt->ok("delete_connection_credentials", {{"workspaceId", a}, {"profileKey", "pg"}});  // twice is fine
    // Only the secret of the named workspace goes; the one under the same key in the other stays.
    EXPECT_EQ(stored(a, "pg"), std::nullopt);
    EXPECT_EQ(stored(b, "pg"), pb);

    // Forgetting the profile in one workspace, or deleting that workspace, spares the other's.
    const Json reg = {{"profileKey", "pg"}, {"label", "PG"}, {"provider", "postgres"}, {"publicConfigJson", "{}"},
                      {"hasSecret", true}};
    // The profiles are registered only now: the saves above worked without a profile row, but
    // forgetting needs rows to remove.
    for (const auto& ws : {a, b}) {
        Json r = reg;
        r["workspaceId"] = ws;
        rt->ok("register_connection_profile", r);
    }
    // The secret of this workspace was deleted above, so it is saved again to give the forget
    // command something to remove.
    rt->ok("save_connection_credentials", {{"workspaceId", a}, {"profileKey", "pg"}, {"secretPayload", pa}});
    rt->ok("forget_connection_profile", {{"workspaceId", a}, {"profileKey", "pg"}});
    EXPECT_EQ(stored(a, "pg"), std::nullopt);
    EXPECT_EQ(stored(b, "pg"), pb);

    // Saved once more for the opposite direction: this time the other workspace is deleted, and
    // this secret has to survive although its profile is already forgotten.
    rt->ok("save_connection_credentials", {{"workspaceId", a}, {"profileKey", "pg"}, {"secretPayload", pa}});
    rt->ok("delete_workspace", {{"workspaceId", b}});
    EXPECT_EQ(stored(b, "pg"), std::nullopt);
    EXPECT_EQ(stored(a, "pg"), pa);
    // Cleans up what is left; a real keyring outlives the test, unlike the temporary knowledge
    // base.
    rt->ok("delete_connection_credentials", {{"workspaceId", a}, {"profileKey", "pg"}});
}

TEST_P(SecretCommands, SecretsFollowTheActiveWorkspace) {
    const std::string a = workspace("A2");
    // Without a workspaceId the secret goes to the active workspace, here still the default one. A
    // payload that is not JSON is accepted as it is and simply has no field names to list.
    rt->ok("save_connection_credentials", {{"profileKey", "k"}, {"secretPayload", "not json"}});
    EXPECT_EQ(rt->ok("load_connection_credentials", {{"profileKey", "k"}}),
              Json::parse(R"({"stored":true,"fields":[]})"));
    rt->ok("switch_workspace", {{"workspaceId", a}});
    // The same call now resolves to the new workspace, where this key was not saved, so the answer
    // is null although the default workspace still holds a secret under it.
    EXPECT_EQ(rt->ok("load_connection_credentials", {{"profileKey", "k"}}), nullptr);
    // An explicitly named workspace must exist before a secret is accepted for it.
    EXPECT_EQ(rt->error("save_connection_credentials",
                        {{"workspaceId", "ws_missing"}, {"profileKey", "k"}, {"secretPayload", "x"}}),
              "workspace not found");
    // The active workspace has changed, so the clean-up has to name the default one; relying on
    // the active one would leave the secret behind.
    rt->ok("delete_connection_credentials", {{"workspaceId", "ws_default"}, {"profileKey", "k"}});
}

INSTANTIATE_TEST_SUITE_P(Keychains, SecretCommands, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SecretService" : "InMemory"; });

// A keychain that is never reachable.
class UnreachableKeychain final : public SecretStore {
public:
    // Declared noreturn so that the overrides returning a value need no return statement.
    [[noreturn]] static void fail() {
        throw KeychainError(KeychainError::Kind::unreachable, "Couldn't access platform secure storage: test");
    }
    std::optional<std::string> get(const std::string&, const std::string&) override { fail(); }
    void set(const std::string&, const std::string&, const std::string&) override { fail(); }
    bool remove(const std::string&, const std::string&) override { fail(); }
};

// The two deletions treat a keychain failure differently: removing a workspace ignores it, while
// forgetting a profile reports it after the profile row is gone. Saving a secret has nothing to
// fall back on and reports it too.
TEST(SecretFailures, WorkspaceDeleteSucceedsWithoutAKeychainForgetReportsIt) {
    IdentityRuntime rt(std::make_shared<UnreachableKeychain>());
    const std::string ws = rt.ok("create_workspace", {{"name", "W"}})["workspace_id"];
    rt.ok("register_connection_profile", {{"workspaceId", ws}, {"profileKey", "pg"}, {"label", "PG"},
                                          {"provider", "postgres"}, {"publicConfigJson", "{}"}, {"hasSecret", true}});
    // The same key again, without a workspaceId, so this one lands in the default workspace and
    // remains for the forget call once the other workspace is gone.
    rt.ok("register_connection_profile", {{"profileKey", "pg"}, {"label", "PG"}, {"provider", "postgres"},
                                          {"publicConfigJson", "{}"}, {"hasSecret", true}});
    EXPECT_EQ(rt.ok("delete_workspace", {{"workspaceId", ws}}), nullptr);
    // The null answer alone would not prove the deletion; only the default workspace may be left.
    EXPECT_EQ(rt.ok("list_workspaces").size(), 1u);
    EXPECT_EQ(rt.error("forget_connection_profile", {{"profileKey", "pg"}}),
              "Couldn't access platform secure storage: test");
    // The error above does not bring the profile back: its row was removed even though the secret
    // could not be.
    EXPECT_EQ(rt.ok("list_connection_profiles"), Json::array());
    EXPECT_EQ(rt.error("save_connection_credentials", {{"profileKey", "pg"}, {"secretPayload", "x"}}),
              "Couldn't access platform secure storage: test");
}

// ---------------------------------------------------------------- safe delete

class SafeDelete : public ::testing::Test {
protected:
    // Must stay declared before rt: members are initialised in declaration order, and rt's
    // initialiser copies this pointer.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    IdentityRuntime rt{keychain};
    void SetUp() override {
        // Creating a workspace does not make it active, so calls without a workspaceId keep
        // meaning ws_default.
        other = rt.ok("create_workspace", {{"name", "Other"}})["workspace_id"];
    }
    // Registers under ws_default unless told otherwise; the key also serves as the label.
    void profile(const std::string& key, const std::string& provider, const std::string& config,
                 const std::string& ws = "ws_default") {
        rt.ok("register_connection_profile", {{"workspaceId", ws}, {"profileKey", key}, {"label", key},
                                              {"provider", provider}, {"publicConfigJson", config}, {"hasSecret", true}});
    }
    // Inserts the catalog row directly in SQL, so a test can choose any sink URI and layer. The id
    // is bound to both the id and the name column.
    void dataset(const std::string& id, const std::string& sink, const std::string& layer = "bronze") {
        auto conn = rt.kb().acquire();
        conn->execute("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES (?1, ?1, ?2, ?3)",
                      {id, layer, sink});
    }
    // Returns the dataset ids in the order reported, after checking that the reported count agrees
    // with the list.
    std::vector<std::string> dependents(const std::string& key) {
        const Json report = rt.ok("connection_dependencies", {{"profileKey", key}});
        EXPECT_EQ(report["dataset_count"], report["dependent_datasets"].size());
        std::vector<std::string> ids;
        for (const auto& d : report["dependent_datasets"]) ids.push_back(d["datasetId"]);
        return ids;
    }
    std::string other;
};

// A profile's provider and settings yield a sink prefix, and a dataset depends on the profile when
// its sink starts with it. The datasets come in pairs of a hit and a near miss, and all are
// present for each case, so a match that is too loose adds an unexpected id.
TEST_F(SafeDelete, DependentsMatchTheSinkPrefixExactly) {
    dataset("pg_orders", "postgres://db1/sales/orders");
    dataset("pg_upper", "postgres://DB1/sales/orders");
    dataset("pg_sales2", "postgres://db1/sales2/orders");
    // The underscore and percent sign are SQL LIKE wildcards. Taken as such, db_1/s% would also
    // match dbx1/sXY in the next row; they have to be compared literally.
    dataset("wild_hit", "postgres://db_1/s%/t");
    dataset("wild_miss", "postgres://dbx1/sXY/t");
    dataset("bq_hit", "bq://p.d.events");
    dataset("bq_miss", "bq://p.dx.events");
    dataset("trino_hit", "trino://h/c//t");
    dataset("trino_miss", "trino://h/c/s/t");
    dataset("shared", "redshift://rs/db/t");
    dataset("a_first", "mongodb://mongodb://m:27017/app/coll", "aaa");

    struct Case {
        const char* key;
        const char* provider;
        const char* config;
        std::vector<std::string> expected;
    };
    // Provider names match in any letter case, and postgresql means the same as postgres. A host
    // that is not a string, settings that are not JSON, a local provider and an unregistered key
    // each give no dependents instead of an error.
    const std::vector<Case> cases = {
        {"pg", "Postgres", R"({"host":"db1","database":"sales"})", {"pg_orders"}},
        {"pg2", "POSTGRESQL", R"({"host":"db1","database":"sales"})", {"pg_orders"}},
        {"wild", "postgres", R"({"host":"db_1","database":"s%"})", {"wild_hit"}},
        {"bq", "bigquery", R"({"projectId":"p","datasetId":"d"})", {"bq_hit"}},
        {"trino", "trino", R"({"host":"h","catalog":"c"})", {"trino_hit"}},
        {"mongo", "mongodb", R"({"uri":"mongodb://m:27017","database":"app"})", {"a_first"}},
        {"numeric", "postgres", R"({"host":1,"database":"sales"})", {}},
        {"notjson", "postgres", "host=db1", {}},
        {"files", "local", R"({"host":"db1","database":"sales"})", {}},
        // The same connection saved in another workspace also reaches this dataset.
        {"rs", "redshift", R"({"host":"rs","database":"db"})", {}},
        {"missing", "postgres", "{}", {}},
    };
    // Registered before the loop, so that the redshift case finds the same connection in the other
    // workspace and must not claim the shared dataset.
    profile("rs_elsewhere", "redshift", R"({"host":"rs","database":"db"})", other);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The case called missing is deliberately left unregistered; the others are added one by
        // one, so pg2 is checked while pg already covers the same dataset, and both may claim it
        // within one workspace.
        if (std::string(c.key) != "missing") profile(c.key, c.provider, c.config);
        EXPECT_EQ(dependents(c.key), c.expected);
    }
    const Json empty = rt.ok("connection_dependencies", {{"workspaceId", other}, {"profileKey", "nope"}});
    // Comparing the dumped text fixes the key order as well as the values, and shows that an
    // unknown key still echoes the requested workspace.
    EXPECT_EQ(empty.dump(),
              R"({"profile_key":"nope","workspace_id":")" + other + R"(","dependent_datasets":[],"dataset_count":0})");
}

TEST_F(SafeDelete, BlockRefusesCascadeRemovesDependentsProfileAndSecret) {
    profile("pg", "postgres", R"({"host":"db1","database":"sales"})");
    profile("pg", "postgres", R"({"host":"db9","database":"sales"})", other);
    dataset("d1", "postgres://db1/sales/a");
    dataset("d2", "postgres://db1/sales/b");
    // Sits in another layer than the first two, yet counts as a dependent: the expected total is
    // 3.
    dataset("d3", "postgres://db1/sales/c", "silver");
    save_credential_secret(*keychain, "ws_default", "pg", "{}");
    save_credential_secret(*keychain, other, "pg", "{}");

    EXPECT_EQ(rt.error("connection_delete_safe", {{"profileKey", "pg"}, {"mode", "block"}}),
              "connection 'pg' has 3 dependent dataset(s); refusing to delete in block mode. Use cascade mode to "
              "delete profile + dependents, or remove the datasets first.");
    // A refused deletion changes nothing: the datasets, the profile that links to them and the
    // secret are all still there.
    EXPECT_EQ(dependents("pg").size(), 3u);
    EXPECT_TRUE(load_credential_secret(*keychain, "ws_default", "pg"));

    // The mode is lower-cased but not trimmed, so the leading blank makes it unknown, and the
    // message quotes the lower-cased form.
    EXPECT_EQ(rt.error("connection_delete_safe", {{"profileKey", "pg"}, {"mode", " Block"}}),
              "unknown delete mode ' block' — expected 'block' or 'cascade'");
    // Lists the default workspace only; the second profile with this key belongs to the other one.
    EXPECT_EQ(rt.ok("list_connection_profiles").size(), 1u);
}

TEST_F(SafeDelete, CascadeCountsAndSparesTheOtherWorkspace) {
    profile("pg", "postgres", R"({"host":"db1","database":"sales"})");
    profile("pg", "postgres", R"({"host":"db2","database":"sales"})", other);
    for (auto id : {"d1", "d2", "d3"}) dataset(id, std::string("postgres://db1/sales/") + id);
    dataset("theirs", "postgres://db2/sales/x");
    save_credential_secret(*keychain, "ws_default", "pg", "{}");
    save_credential_secret(*keychain, other, "pg", "{}");

    // The capital letter is accepted here because the mode is lower-cased first. The count is that
    // of removed datasets: d1, d2 and d3.
    EXPECT_EQ(rt.ok("connection_delete_safe", {{"profileKey", "pg"}, {"mode", "Cascade"}}).dump(),
              R"({"deleted_profile":true,"deleted_datasets":3})");
    EXPECT_EQ(rt.ok("list_connection_profiles"), Json::array());
    EXPECT_FALSE(load_credential_secret(*keychain, "ws_default", "pg"));
    // Cascade takes the secret of its own workspace only, even though the other one is stored
    // under the same profile key.
    EXPECT_TRUE(load_credential_secret(*keychain, other, "pg"));
    auto conn = rt.kb().acquire();
    // Four datasets were inserted and three removed; the one under db2 is left.
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM catalog_datasets"), 1);
    // With the profile gone there are no dependents to block on, so even block mode succeeds and
    // reports that nothing was deleted. Repeating a deletion is therefore harmless.
    EXPECT_EQ(rt.ok("connection_delete_safe", {{"profileKey", "pg"}, {"mode", "block"}}).dump(),
              R"({"deleted_profile":false,"deleted_datasets":0})");
}

// ---------------------------------------------------------------- detected credentials

TEST(ApplyDetectedCredentials, OwnFamilyOnlyAndNeverToThePage) {
    // The fake home must outlive the calls below, since HOME points into it and TempDir holds the
    // credentials file.
    testing::FakeHome home;
    home.write(".config/gcloud/application_default_credentials.json", R"({"type":"authorized_user","refresh_token":"rt"})");
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("AWS_ACCESS_KEY_ID", "AKIAAPPLY", 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", "apply-secret", 1);
    auto keychain = std::make_shared<InMemoryKeychain>();
    IdentityRuntime rt(keychain);

    const Json snap = rt.ok("detect_cloud_credentials", {{"connectorId", "lakehouse_aws"}});
    // The snapshot may say that credentials were found, but its whole text is searched for the
    // secret key.
    EXPECT_EQ(snap["detected"], true);
    EXPECT_EQ(snap.dump().find("apply-secret"), std::string::npos);

    EXPECT_EQ(rt.ok("apply_detected_credentials", {{"profileKey", "s3"}, {"connectorId", "lakehouse_aws"}}), true);
    // The detected values go into the keychain under the field names of the connector, while the
    // command itself answers only true.
    EXPECT_EQ(load_credential_secret(*keychain, "ws_default", "s3"),
              R"({"access_key_id":"AKIAAPPLY","secret_access_key":"apply-secret"})");
    // The AWS variables are still set, yet a Google connector receives only the Google file. The
    // connector id is given in mixed case and still recognised.
    EXPECT_EQ(rt.ok("apply_detected_credentials", {{"profileKey", "bq"}, {"connectorId", "BigQuery"}}), true);
    // The file's content is stored as one string inside the payload, which is why its quotes
    // appear escaped.
    EXPECT_EQ(load_credential_secret(*keychain, "ws_default", "bq"),
              R"({"credentials_json":"{\"type\":\"authorized_user\",\"refresh_token\":\"rt\"}"})");
    EXPECT_EQ(rt.ok("load_connection_credentials", {{"profileKey", "bq"}}),
              Json::parse(R"({"stored":true,"fields":["credentials_json"]})"));

    // A connector of neither family is refused even though both kinds of credentials are present,
    // and nothing may be written for it.
    const std::string refused = rt.error("apply_detected_credentials", {{"profileKey", "pg"}, {"connectorId", "postgres"}});
    EXPECT_NE(refused.find("not an AWS or a Google Cloud connector"), std::string::npos) << refused;
    EXPECT_FALSE(load_credential_secret(*keychain, "ws_default", "pg"));

    // Nothing detected: false, and an existing secret stays.
    ::unsetenv("AWS_ACCESS_KEY_ID");
    ::unsetenv("AWS_SECRET_ACCESS_KEY");
    // The runtime is the same as before, so the answer changes only because the variables were
    // removed: detection looks at the environment when called. The id s3 belongs to the AWS family
    // too.
    EXPECT_EQ(rt.ok("apply_detected_credentials", {{"profileKey", "s3"}, {"connectorId", "s3"}}), false);
    EXPECT_TRUE(load_credential_secret(*keychain, "ws_default", "s3"));
    ::unsetenv("HOME");
}

}  // namespace
}  // namespace varnoth
