// A REST profile's URL userinfo and extra headers are credentials: saved through the page's
// command they go to the keychain and the knowledge base file holds neither; opening the profile
// sends them again, and a later save without them takes them out; a profile stored in the clear
// before is moved when it is opened, and so is one whose key an older page made with the URL's
// user and token in it (also when the app starts, and when the list shows it). Against the
// in-memory keychain and, when the test keyring runs, the real Secret Service.
#include "app/app_state.hpp"
#include "app/startup_task.hpp"
#include "common/crypto.hpp"
#include "fakes/rest_fake.hpp"
#include "identity/secret_service_keychain.hpp"
#include "keychain_env.hpp"
#include "memory/quality_store.hpp"
#include "refusing_keychain.hpp"
#include "session_runtime.hpp"
#include "sessions/rest_profile_credentials.hpp"
#include "sessions/rest_profile_key_move.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace varnoth {
namespace {

using testing::SessionRuntime;
using testing::TempDir;

constexpr const char* kUser = "ana";
constexpr const char* kToken = "url-token-7Qx9";  // written %40 in the URL: "url-token-7Qx9@"
constexpr const char* kApiKey = "header-key-4Fz2";
constexpr const char* kCookie = "sid=cookie-9Lm3";

// The fake's URL with "ana:url-token-7Qx9%40@" in its authority.
std::string url_with_userinfo(const fakes::RestFake& api, const std::string& path) {
    std::string url = api.url(path);
    return url.insert(url.find("://") + 3, std::string(kUser) + ":" + kToken + "%40@");
}

std::string extra_headers() { return Json{{"X-Api-Key", kApiKey}, {"Cookie", kCookie}}.dump(); }

// The quick dialog's key for the fake's items, as an older page made it (with the URL's userinfo)
// and as it is made now.
std::string legacy_key(const fakes::RestFake& api) {
    return "rest_json:" + url_with_userinfo(api, "/v1/items") + ":api_dataset";
}
std::string clean_key(const fakes::RestFake& api) { return "rest_json:" + api.url("/v1/items") + ":api_dataset"; }

constexpr const char* kSchema = R"({"tables":[{"name":"api_dataset","columns":[{"name":"email"},{"name":"id"}]}]})";

// A keychain that reads and, once told to, refuses every write, or only deletions. It counts its
// reads.
class WriteRefusingKeychain final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& s, const std::string& a) override {
        ++reads;
        return inner_.get(s, a);
    }
    void set(const std::string& s, const std::string& a, const std::string& secret) override {
        if (refuse) throw KeychainError(KeychainError::Kind::locked, "keychain is locked");
        inner_.set(s, a, secret);
    }
    bool remove(const std::string& s, const std::string& a) override {
        if (refuse || refuse_removal) throw KeychainError(KeychainError::Kind::locked, "keychain is locked");
        return inner_.remove(s, a);
    }
    bool refuse = false;
    bool refuse_removal = false;
    std::atomic<int> reads = 0;

private:
    InMemoryKeychain inner_;
};

// Every byte of the knowledge base: the file and its WAL.
std::string kb_bytes(const SessionRuntime& rt) {
    std::string all;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::ifstream in(rt.kb_file().string() + suffix, std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

class RestProfileCredentials : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::shared_ptr<SecretStore> keychain = std::make_shared<InMemoryKeychain>();
        if (GetParam()) {
            REQUIRE_TEST_KEYRING();
            keychain = std::make_shared<SecretServiceKeychain>();
        }
        rt = std::make_unique<SessionRuntime>(true, keychain);
        api.answer("/v1/items", {200, "application/json", R"({"items":[{"id":1},{"id":2}]})"});
    }
    void TearDown() override {
        if (rt && !rt->workspace().empty()) rt->ok("delete_workspace", {{"workspaceId", rt->workspace()}});
    }

    void expect_no_secret_in(const std::string& text, const char* where) const {
        for (const char* secret : {kToken, kApiKey, kCookie, "zz-secret-token"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
    }
    std::string header(const char* name) const {
        const auto headers = api.last_headers();
        const auto it = headers.find(name);
        return it == headers.end() ? "<none>" : it->second;
    }
    Json register_profile(const std::string& key, const Json& config, bool has_secret = false) const {
        return rt->ok("register_connection_profile", {{"profileKey", key}, {"label", "API"}, {"provider", "rest_json"},
                                                      {"publicConfigJson", config.dump()}, {"hasSecret", has_secret}});
    }

    // The profile an older page's dialog saved under legacy_key(), with a snapshot and a PII tag.
    memory::ConnectionProfileRow save_legacy_dialog_profile() const {
        const std::string old_key = legacy_key(api);
        rt->ok("save_connection_credentials",
               {{"profileKey", old_key}, {"secretPayload", Json{{"restExtraHeaders", extra_headers()}}.dump()}});
        const Json form = {{"provider", "rest_json"},
                           {"restUrl", url_with_userinfo(api, "/v1/items")},
                           {"restTableName", "api_dataset"}};
        auto row = rt->kb().upsert_connection_profile(rt->workspace(), old_key, "API", "rest_json", form.dump(), true);
        rt->ok("snapshot_schema", {{"profileKey", old_key}, {"schemaJson", kSchema}});
        const Json scan = rt->ok("scan_pii", {{"profileKey", old_key}, {"schemaJson", kSchema}});
        EXPECT_EQ(rt->ok("save_pii_scan", {{"scan", scan}}).size(), 1u);
        EXPECT_NE(kb_bytes(*rt).find(kToken), std::string::npos);  // the file does hold it at first
        return row;
    }

    fakes::RestFake api;
    std::unique_ptr<SessionRuntime> rt;
};

INSTANTIATE_TEST_SUITE_P(Keychains, RestProfileCredentials, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SecretService" : "InMemory"; });

TEST_P(RestProfileCredentials, SavedCredentialsLeaveTheKnowledgeBaseAndReachTheEndpoint) {
    const Json saved = register_profile(
        "api", {{"restUrl", url_with_userinfo(api, "/v1/items")}, {"extraHeadersJson", extra_headers()}});
    EXPECT_EQ(saved["has_secret"], 1);
    const Json config = Json::parse(saved["public_config_json"].get<std::string>());
    EXPECT_EQ(config["restUrl"], api.url("/v1/items"));
    EXPECT_EQ(config["extraHeaderNames"], Json::parse(R"(["X-Api-Key","Cookie"])"));
    EXPECT_FALSE(config.contains("extraHeadersJson"));
    expect_no_secret_in(rt->ok("list_connection_profiles").dump(), "the profile list");
    expect_no_secret_in(kb_bytes(*rt), "the knowledge base file");

    EXPECT_EQ(rt->ok("activate_profile", {{"profileKey", "api"}})["tables"].dump(), R"(["api_dataset"])");
    EXPECT_EQ(header("Authorization"), "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@"));
    EXPECT_EQ(header("X-Api-Key"), kApiKey);
    EXPECT_EQ(header("Cookie"), kCookie);

    // An Authorization header of its own, saved over the profile, is sent in place of the URL's.
    register_profile("api", {{"restUrl", api.url("/v1/items")},
                             {"extraHeadersJson", R"({"Authorization":"Token zz-secret-token"})"}});
    rt->ok("activate_profile", {{"profileKey", "api"}});
    EXPECT_EQ(header("Authorization"), "Token zz-secret-token");
    EXPECT_EQ(header("X-Api-Key"), "<none>");
    expect_no_secret_in(kb_bytes(*rt), "the knowledge base file");

    // Renaming sends the stored configuration and secret flag back: the credentials stay where they are.
    const Json listed = rt->ok("list_connection_profiles")[0];
    register_profile("api", Json::parse(listed["public_config_json"].get<std::string>()), listed["has_secret"] == 1);
    rt->ok("activate_profile", {{"profileKey", "api"}});
    EXPECT_EQ(header("Authorization"), "Token zz-secret-token");

    // Without its keychain entry the profile does not open without its credentials.
    rt->ok("delete_connection_credentials", {{"profileKey", "api"}});
    EXPECT_EQ(rt->error("activate_profile", {{"profileKey", "api"}}), "REST JSON: extra headers not found in keychain");
    register_profile("bare", {{"url", url_with_userinfo(api, "/v1/items")}});
    rt->ok("delete_connection_credentials", {{"profileKey", "bare"}});
    EXPECT_EQ(rt->error("activate_profile", {{"profileKey", "bare"}}),
              "REST JSON: the URL's user and token were not found in keychain");
}

TEST_P(RestProfileCredentials, TheQuickDialogsSecretIsReadAndKeptBesideTheMovedOnes) {
    // The dialog stores its typed secret first, then registers the form.
    const std::string key = "rest_json:" + api.url("/v1/items") + ":api_dataset";
    rt->ok("save_connection_credentials",
           {{"profileKey", key}, {"secretPayload", Json{{"restBearer", "zz-secret-token"}}.dump()}});
    register_profile(key, {{"restUrl", url_with_userinfo(api, "/v1/items")}, {"extraHeadersJson", extra_headers()}});
    const Json stored = Json::parse(load_credential_secret(rt->keychain(), rt->workspace(), key).value());
    EXPECT_EQ(stored["restBearer"], "zz-secret-token");
    EXPECT_EQ(stored["restUrlUserinfo"], std::string(kUser) + ":" + kToken + "%40");
    EXPECT_EQ(stored["restExtraHeaders"], extra_headers());

    rt->ok("activate_profile", {{"profileKey", key}});
    EXPECT_EQ(header("Authorization"), "Bearer zz-secret-token");
    EXPECT_EQ(header("X-Api-Key"), kApiKey);

    // A key that carries the URL's userinfo would put it in the file all the same.
    EXPECT_EQ(rt->error("register_connection_profile",
                        {{"profileKey", "rest_json:" + url_with_userinfo(api, "/v1/items")}, {"label", "API"},
                         {"provider", "rest_json"},
                         {"publicConfigJson", Json{{"restUrl", url_with_userinfo(api, "/v1/items")}}.dump()},
                         {"hasSecret", false}}),
              "Connection not saved: its profile key holds the URL's user and token");
}

// A save that names fewer credentials than the stored profile did takes the others out of the
// keychain, whether the caller says the profile has a secret or not; opening sends what remains.
TEST_P(RestProfileCredentials, ASaveThatNoLongerNamesACredentialTakesItOutOfTheKeychain) {
    const std::string basic = "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@");
    const std::string cookie_only = Json{{"Cookie", kCookie}}.dump();
    struct Case {
        const char* name;
        Json config;
        bool has_secret;
        Json kept;  // the keychain secret after the second save; null when none is left
        std::string authorization, api_key, cookie;
    } cases[] = {
        {"both cleared", {{"restUrl", api.url("/v1/items")}}, false, nullptr, "<none>", "<none>", "<none>"},
        {"both cleared, secret kept", {{"restUrl", api.url("/v1/items")}}, true, nullptr, "<none>", "<none>", "<none>"},
        {"headers cleared",
         {{"restUrl", url_with_userinfo(api, "/v1/items")}},
         true,
         {{"restUrlUserinfo", std::string(kUser) + ":" + kToken + "%40"}},
         basic, "<none>", "<none>"},
        {"userinfo removed, a header dropped",
         {{"restUrl", api.url("/v1/items")}, {"extraHeadersJson", cookie_only}},
         true,
         {{"restExtraHeaders", cookie_only}},
         "<none>", "<none>", kCookie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("api ") + c.name;
        register_profile(key, {{"restUrl", url_with_userinfo(api, "/v1/items")}, {"extraHeadersJson", extra_headers()}});
        register_profile(key, c.config, c.has_secret);
        const auto stored = load_credential_secret(rt->keychain(), rt->workspace(), key);
        EXPECT_EQ(stored ? Json::parse(*stored) : Json(), c.kept);

        rt->ok("activate_profile", {{"profileKey", key}});
        EXPECT_EQ(header("Authorization"), c.authorization);
        EXPECT_EQ(header("X-Api-Key"), c.api_key);
        EXPECT_EQ(header("Cookie"), c.cookie);
    }
}

// The quick dialog's headers are named by no configuration: a later save of its form whose URL
// lost its userinfo, and does not name it as kept, takes out the userinfo alone.
TEST_P(RestProfileCredentials, TheQuickDialogsHeadersOutliveASaveThatDropsTheUserinfo) {
    const std::string key = "rest_json:" + api.url("/v1/items") + ":api_dataset";
    const auto quick_form = [&](const std::string& url) {
        return Json{{"provider", "rest_json"}, {"restUrl", url}, {"restTableName", "api_dataset"}};
    };
    rt->ok("save_connection_credentials",
           {{"profileKey", key}, {"secretPayload", Json{{"restExtraHeaders", extra_headers()}}.dump()}});
    register_profile(key, quick_form(url_with_userinfo(api, "/v1/items")), true);
    rt->ok("activate_profile", {{"profileKey", key}});
    EXPECT_EQ(header("Authorization"), "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@"));
    EXPECT_EQ(header("X-Api-Key"), kApiKey);

    // The dialog remembers the URL without its user and token; a form that names them as kept in
    // the keychain keeps them.
    Json kept = quick_form(api.url("/v1/items"));
    kept["keychainSecrets"] = {"restUrlUserinfo"};
    register_profile(key, kept, true);
    rt->ok("activate_profile", {{"profileKey", key}});
    EXPECT_EQ(header("Authorization"), "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@"));

    // Connect again with the stored secret: the dialog registers its form and opens the profile.
    register_profile(key, quick_form(api.url("/v1/items")), true);
    EXPECT_EQ(Json::parse(load_credential_secret(rt->keychain(), rt->workspace(), key).value()),
              Json({{"restExtraHeaders", extra_headers()}}));
    rt->ok("activate_profile", {{"profileKey", key}});
    EXPECT_EQ(header("Authorization"), "<none>");
    EXPECT_EQ(header("X-Api-Key"), kApiKey);
}

TEST_P(RestProfileCredentials, AProfileStoredInTheClearIsMovedWhenOpened) {
    const Json clear = {{"url", url_with_userinfo(api, "/v1/items")}, {"extra_headers_json", extra_headers()}};
    rt->kb().upsert_connection_profile(rt->workspace(), "old", "Old", "rest_json", clear.dump(), false);
    ASSERT_NE(kb_bytes(*rt).find(kApiKey), std::string::npos);  // the file does hold it at first

    rt->ok("activate_profile", {{"profileKey", "old"}});
    EXPECT_EQ(header("Authorization"), "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@"));
    EXPECT_EQ(header("Cookie"), kCookie);
    const auto row = rt->kb().get_connection_profile(rt->workspace(), "old").value();
    EXPECT_EQ(row.has_secret, 1);
    EXPECT_EQ(Json::parse(row.public_config_json)["url"], api.url("/v1/items"));
    expect_no_secret_in(kb_bytes(*rt), "the knowledge base file");

    // Opened again, from the keychain; and by a direct query with the key.
    rt->ok("activate_profile", {{"profileKey", "old"}});
    EXPECT_EQ(header("X-Api-Key"), kApiKey);
    EXPECT_EQ(rt->ok("execute_query", {{"sql", "SELECT count(*) FROM api_dataset"}, {"profileKey", "old"}})["rows"].dump(),
              "[[2]]");
}

// A keychain that takes nothing: a save with credentials, or without those it holds, is refused and
// writes nothing; a profile already in the clear still opens, and stays as it was.
TEST(RestProfileCredentialsWithoutAKeychain, TheSaveIsRefusedAndAnOldProfileStillOpens) {
    fakes::RestFake api;
    api.answer("/v1/items", {200, "application/json", R"([{"id":1}])"});
    SessionRuntime rt(true, std::make_shared<testing::RefusingKeychain>());
    const Json config = {{"restUrl", url_with_userinfo(api, "/v1/items")}, {"extraHeadersJson", extra_headers()}};
    EXPECT_EQ(rt.error("register_connection_profile", {{"profileKey", "api"}, {"label", "API"}, {"provider", "rest_json"},
                                                       {"publicConfigJson", config.dump()}, {"hasSecret", false}}),
              "Connection not saved: its URL or headers carry credentials, and they could not be stored in the "
              "keychain: keychain is locked");
    EXPECT_EQ(rt.ok("list_connection_profiles"), Json::array());

    rt.kb().upsert_connection_profile(rt.workspace(), "old", "Old", "rest_json", config.dump(), false);
    rt.ok("activate_profile", {{"profileKey", "old"}});
    EXPECT_EQ(api.last_headers().find("X-Api-Key")->second, kApiKey);
    EXPECT_EQ(rt.kb().get_connection_profile(rt.workspace(), "old")->public_config_json, config.dump());

    // Clearing headers the keychain holds cannot be done either: the profile is left as it was.
    const Json moved = {{"restUrl", api.url("/v1/items")}, {"keychainSecrets", Json::array({"restExtraHeaders"})}};
    rt.kb().upsert_connection_profile(rt.workspace(), "moved", "Moved", "rest_json", moved.dump(), true);
    EXPECT_EQ(rt.error("register_connection_profile",
                       {{"profileKey", "moved"}, {"label", "API"}, {"provider", "rest_json"},
                        {"publicConfigJson", Json{{"restUrl", api.url("/v1/items")}}.dump()}, {"hasSecret", true}}),
              "Connection not saved: the credentials it no longer names could not be removed from the keychain: "
              "keychain is locked");
    EXPECT_EQ(rt.kb().get_connection_profile(rt.workspace(), "moved")->public_config_json, moved.dump());
}

// The dialog of an older page stored its secret, then its form, under a key with the URL's user
// and token; a schema snapshot and PII tags were taken under that key.
TEST_P(RestProfileCredentials, AKeyHoldingTheUrlsTokenMovesToTheKeyWithoutItWhenOpened) {
    const std::string old_key = legacy_key(api), new_key = clean_key(api);
    const auto before = save_legacy_dialog_profile();

    const Json opened = rt->ok("activate_profile", {{"profileKey", old_key}});
    EXPECT_EQ(opened["profileKey"], new_key);
    EXPECT_EQ(rt->ok("get_active_profile_key"), new_key);
    EXPECT_EQ(header("Authorization"), "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@"));
    EXPECT_EQ(header("X-Api-Key"), kApiKey);

    const Json listed = rt->ok("list_connection_profiles");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["profile_key"], new_key);
    EXPECT_EQ(listed[0]["profile_id"], before.profile_id);
    expect_no_secret_in(listed.dump(), "the profile list");
    EXPECT_EQ(load_credential_secret(rt->keychain(), rt->workspace(), old_key), std::nullopt);
    const Json moved = Json::parse(load_credential_secret(rt->keychain(), rt->workspace(), new_key).value());
    EXPECT_EQ(moved["restExtraHeaders"], extra_headers());
    EXPECT_EQ(moved["restUrlUserinfo"], std::string(kUser) + ":" + kToken + "%40");

    // The snapshot and the tag answer to the new key, and no longer to the old one.
    const Json drift = rt->ok("detect_schema_drift", {{"profileKey", new_key}, {"currentSchemaJson", kSchema}});
    EXPECT_FALSE(drift["snapshot_id"].get<std::string>().empty());
    expect_no_secret_in(drift.dump(), "the drift report");
    const Json tags = rt->ok("list_pii_tags", {{"profileKey", new_key}});
    ASSERT_EQ(tags.size(), 1u);
    expect_no_secret_in(tags.dump(), "the PII tags");
    EXPECT_EQ(rt->ok("list_pii_tags", {{"profileKey", old_key}}), tags);  // the moved profile's
    rt->ok("set_provider_preference", {{"preference", "prefer_cloud"}});
    const Json routed = rt->ok("preview_routing_for_columns",
                               {{"profileKey", old_key}, {"columns", Json::array({{"api_dataset", "email"}})}});
    EXPECT_EQ(routed["pii_forced_local"], 1) << "the tagged column stays on the machine";
    expect_no_secret_in(kb_bytes(*rt), "the knowledge base file");

    // A page still holding the old key reaches the moved profile; so does the new key.
    EXPECT_EQ(rt->ok("activate_profile", {{"profileKey", old_key}})["profileKey"], new_key);
    const Json query = {{"sql", "SELECT count(*) FROM api_dataset"}, {"profileKey", new_key}};
    EXPECT_EQ(rt->ok("execute_query", query)["rows"].dump(), "[[2]]");
    EXPECT_EQ(header("X-Api-Key"), kApiKey);
    EXPECT_EQ(rt->ok("list_connection_profiles").size(), 1u);
}

// The dialog of an older page saved such a profile and it was never opened since: the next start
// moves it. A page still holding the old key then writes under the new one: its snapshot, its PII
// scan, its credentials and its form.
TEST_P(RestProfileCredentials, AKeyHoldingTheUrlsTokenMovesAtTheStartAndAStalePageWritesUnderTheNewKey) {
    const std::string old_key = legacy_key(api), new_key = clean_key(api);
    const std::string userinfo = std::string(kUser) + ":" + kToken + "%40";
    const auto before = save_legacy_dialog_profile();

    EXPECT_EQ(move_legacy_rest_profile_keys(rt->kb(), rt->keychain()), 1);
    const auto expect_moved = [&](const char* when) {
        SCOPED_TRACE(when);
        const Json listed = rt->ok("list_connection_profiles");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["profile_key"], new_key);
        EXPECT_EQ(listed[0]["profile_id"], before.profile_id);
        expect_no_secret_in(listed.dump(), "the profile list");
        expect_no_secret_in(kb_bytes(*rt), "the knowledge base file");
        EXPECT_EQ(load_credential_secret(rt->keychain(), rt->workspace(), old_key), std::nullopt);
        EXPECT_EQ(rt->ok("list_pii_tags", {{"profileKey", new_key}}).size(), 1u);
        expect_no_secret_in(rt->ok("list_pii_tags").dump(), "the PII tags");
    };
    expect_moved("at the start");
    const Json moved = Json::parse(load_credential_secret(rt->keychain(), rt->workspace(), new_key).value());
    EXPECT_EQ(moved, Json({{"restExtraHeaders", extra_headers()}, {"restUrlUserinfo", userinfo}}));

    const Json snapshot = rt->ok("snapshot_schema", {{"profileKey", old_key}, {"schemaJson", kSchema}});
    EXPECT_EQ(snapshot["profile_key"], new_key);
    const Json rescan = rt->ok("scan_pii", {{"profileKey", old_key}, {"schemaJson", kSchema}});
    EXPECT_EQ(rt->ok("save_pii_scan", {{"scan", rescan}})[0]["profile_key"], new_key);
    const std::string payload =
        Json{{"restExtraHeaders", R"({"X-Api-Key":"newer"})"}, {"restUrlUserinfo", userinfo}}.dump();
    rt->ok("save_connection_credentials", {{"profileKey", old_key}, {"secretPayload", payload}});
    EXPECT_EQ(load_credential_secret(rt->keychain(), rt->workspace(), new_key), payload);
    const Json clean_form = {{"restUrl", api.url("/v1/items")},
                             {"restTableName", "api_dataset"},
                             {"keychainSecrets", Json::array({"restUrlUserinfo", "restExtraHeaders"})}};
    EXPECT_EQ(register_profile(old_key, clean_form, true)["profile_key"], new_key);
    expect_moved("after the stale page's writes");

    rt->ok("activate_profile", {{"profileKey", new_key}});
    EXPECT_EQ(header("Authorization"), "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@"));
    EXPECT_EQ(header("X-Api-Key"), "newer");
}

// The key without the userinfo already names another profile of the workspace: both stay as they
// were, each with its own secret.
TEST_P(RestProfileCredentials, AKeyHoldingTheUrlsTokenStaysWhenItsCleanKeyIsTaken) {
    const std::string old_key = legacy_key(api), new_key = clean_key(api);
    register_profile(new_key, {{"restUrl", api.url("/v1/items")}, {"extraHeadersJson", R"({"X-Api-Key":"newer"})"}});
    const Json legacy = {{"restUrl", url_with_userinfo(api, "/v1/items")}, {"extraHeadersJson", extra_headers()}};
    rt->kb().upsert_connection_profile(rt->workspace(), old_key, "Old", "rest_json", legacy.dump(), false);

    EXPECT_EQ(move_legacy_rest_profile_keys(rt->kb(), rt->keychain()), 0);
    EXPECT_EQ(rt->ok("activate_profile", {{"profileKey", old_key}})["profileKey"], old_key);
    EXPECT_EQ(header("X-Api-Key"), kApiKey);
    EXPECT_EQ(rt->ok("list_connection_profiles").size(), 2u);
    EXPECT_NE(load_credential_secret(rt->keychain(), rt->workspace(), old_key), std::nullopt);
    EXPECT_EQ(Json::parse(load_credential_secret(rt->keychain(), rt->workspace(), new_key).value()),
              Json({{"restExtraHeaders", R"({"X-Api-Key":"newer"})"}}));
    rt->ok("activate_profile", {{"profileKey", new_key}});
    EXPECT_EQ(header("X-Api-Key"), "newer");
}

// A keychain that reads but does not write, and a knowledge base that cannot take the move (a
// snapshot id the renamed one would collide with): the profile stays under its key with its
// secret, opens as before, and the keychain keeps no copy under the new key.
TEST(RestProfileKeyMove, AMoveThatCannotBeMadeLeavesTheProfileAsItWas) {
    fakes::RestFake api;
    api.answer("/v1/items", {200, "application/json", R"([{"id":1}])"});
    auto keychain = std::make_shared<WriteRefusingKeychain>();
    SessionRuntime rt(true, keychain);
    const std::string old_key = legacy_key(api), new_key = clean_key(api);
    const Json moved_config = {{"restUrl", api.url("/v1/items")},
                               {"keychainSecrets", Json::array({"restUrlUserinfo"})}};
    const std::string secret = Json{{"restUrlUserinfo", std::string(kUser) + ":" + kToken + "%40"}}.dump();
    save_credential_secret(*keychain, rt.workspace(), old_key, secret);
    rt.kb().upsert_connection_profile(rt.workspace(), old_key, "Old", "rest_json", moved_config.dump(), true);
    const auto expect_as_it_was = [&] {
        EXPECT_EQ(rt.ok("activate_profile", {{"profileKey", old_key}})["profileKey"], old_key);
        EXPECT_EQ(api.last_headers().find("Authorization")->second,
                  "Basic " + crypto::base64_encode(std::string(kUser) + ":" + kToken + "@"));
        EXPECT_EQ(rt.ok("list_connection_profiles")[0]["profile_key"], old_key);
        EXPECT_EQ(load_credential_secret(*keychain, rt.workspace(), old_key), secret);
        EXPECT_EQ(load_credential_secret(*keychain, rt.workspace(), new_key), std::nullopt);
    };

    keychain->refuse = true;
    expect_as_it_was();

    keychain->refuse = false;
    memory::save_schema_snapshot(rt.kb(), "ss_" + old_key + "_1", old_key, kSchema, 1);
    memory::save_schema_snapshot(rt.kb(), "ss_" + new_key + "_1", new_key, kSchema, 1);
    expect_as_it_was();
    EXPECT_EQ(memory::get_latest_schema_snapshot(rt.kb(), old_key)->snapshot_id, "ss_" + old_key + "_1");
}

// A key with the URL's token, and a secret holding its userinfo, as the page's dialog left them
// and opening moved their credentials out of the form.
struct LegacyProfile {
    std::string old_key, new_key, secret;
};
LegacyProfile save_legacy_profile(const SessionRuntime& rt, SecretStore& keychain, const std::string& label = "Old") {
    LegacyProfile p{"rest_json:https://ana:tok-5Rw1@api.test/v1:items", "rest_json:https://api.test/v1:items",
                    Json{{"restUrlUserinfo", "ana:tok-5Rw1"}}.dump()};
    const Json config = {{"restUrl", "https://api.test/v1"}, {"keychainSecrets", Json::array({"restUrlUserinfo"})}};
    save_credential_secret(keychain, rt.workspace(), p.old_key, p.secret);
    rt.kb().upsert_connection_profile(rt.workspace(), p.old_key, label, "rest_json", config.dump(), true);
    return p;
}

// A list of ordinary profiles reads no keychain. A key with the URL's token that the start could
// not move is tried once more by the first list, not by every list; until it moves, its label
// shows no second copy of the token.
TEST(RestProfileKeyMove, AListReadsTheKeychainOnlyToTryAKeyWithAUrlsTokenOnceMore) {
    auto keychain = std::make_shared<WriteRefusingKeychain>();
    SessionRuntime rt(true, keychain);
    rt.ok("register_connection_profile",
          {{"profileKey", "rest_json:https://api.test/v2:other"}, {"label", "Other"}, {"provider", "rest_json"},
           {"publicConfigJson", Json{{"restUrl", "https://bo:tok-8Pq2@api.test/v2"}}.dump()}, {"hasSecret", false}});
    keychain->reads = 0;
    EXPECT_EQ(rt.ok("list_connection_profiles").size(), 1u);
    EXPECT_EQ(keychain->reads, 0);

    const auto legacy = save_legacy_profile(rt, *keychain, "Old https://ana:tok-5Rw1@api.test");
    keychain->refuse = true;
    EXPECT_EQ(move_legacy_rest_profile_keys(rt.kb(), *keychain), 0);
    const auto listed_old = [&] {
        for (const Json& row : rt.ok("list_connection_profiles"))
            if (row["label"] != "Other") return row;
        return Json();
    };
    keychain->reads = 0;
    EXPECT_EQ(listed_old()["profile_key"], legacy.old_key);
    EXPECT_GT(keychain->reads, 0);
    keychain->reads = 0;
    keychain->refuse = false;
    const Json row = listed_old();
    EXPECT_EQ(row["profile_key"], legacy.old_key);  // the page acts on the key it holds
    EXPECT_EQ(row["label"], "Old https://api.test");
    EXPECT_EQ(keychain->reads, 0);
    EXPECT_EQ(move_legacy_rest_profile_keys(rt.kb(), *keychain), 1);  // the next start
    EXPECT_EQ(listed_old()["profile_key"], legacy.new_key);
}

// The keychain takes the new entry but keeps the old one, whose name holds the token: the profile
// moves, and the next start deletes the old entry. An entry a profile still answers to stays.
TEST(RestProfileKeyMove, AnOldEntryTheKeychainKeptIsDeletedAtTheNextStart) {
    auto keychain = std::make_shared<WriteRefusingKeychain>();
    SessionRuntime rt(true, keychain);
    const auto legacy = save_legacy_profile(rt, *keychain);
    keychain->refuse_removal = true;
    EXPECT_EQ(move_legacy_rest_profile_keys(rt.kb(), *keychain), 1);
    EXPECT_EQ(rt.ok("list_connection_profiles")[0]["profile_key"], legacy.new_key);
    EXPECT_EQ(load_credential_secret(*keychain, rt.workspace(), legacy.old_key), legacy.secret);

    EXPECT_EQ(move_legacy_rest_profile_keys(rt.kb(), *keychain), 0);  // still refused: kept
    EXPECT_EQ(load_credential_secret(*keychain, rt.workspace(), legacy.old_key), legacy.secret);
    keychain->refuse_removal = false;
    EXPECT_EQ(move_legacy_rest_profile_keys(rt.kb(), *keychain), 0);
    EXPECT_EQ(load_credential_secret(*keychain, rt.workspace(), legacy.old_key), std::nullopt);
    EXPECT_EQ(load_credential_secret(*keychain, rt.workspace(), legacy.new_key), legacy.secret);
    // Once it is gone, a start asks the keychain nothing for the moved profile.
    keychain->reads = 0;
    EXPECT_EQ(move_legacy_rest_profile_keys(rt.kb(), *keychain), 0);
    EXPECT_EQ(keychain->reads, 0);

    // A second profile under the old key (its clean key is taken, so it stays) keeps its entry.
    save_legacy_profile(rt, *keychain, "Copy");
    EXPECT_EQ(move_legacy_rest_profile_keys(rt.kb(), *keychain), 0);
    EXPECT_EQ(load_credential_secret(*keychain, rt.workspace(), legacy.old_key), legacy.secret);
    EXPECT_EQ(rt.ok("list_connection_profiles").size(), 2u);
}

// The start-up task moves such a profile before the knowledge base is published.
TEST(RestProfileKeyMove, TheStartUpTaskMovesAProfileNeverOpened) {
    TempDir dir;
    auto keychain = std::make_shared<InMemoryKeychain>();
    std::string workspace;
    {
        KnowledgeBase earlier = KnowledgeBase::init(dir / "knowledge.db");
        workspace = earlier.create_workspace("Main", std::nullopt, std::nullopt).workspace_id;
        save_credential_secret(*keychain, workspace, "rest_json:https://ana:tok-5Rw1@api.test/v1:items",
                               Json{{"restUrlUserinfo", "ana:tok-5Rw1"}}.dump());
        earlier.upsert_connection_profile(workspace, "rest_json:https://ana:tok-5Rw1@api.test/v1:items", "Old",
                                          "rest_json",
                                          R"({"restUrl":"https://api.test/v1","keychainSecrets":["restUrlUserinfo"]})",
                                          true);
    }
    use_keychain(keychain);
    auto app = AppState::create();
    run_startup_task(*app, dir.path());
    KnowledgeBaseRef kb = app->knowledge_base->get();
    ASSERT_TRUE(kb);
    const auto rows = kb->list_connection_profiles(workspace);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].profile_key, "rest_json:https://api.test/v1:items");
}

// Errors that name a key an older page made leave out its URL's user and token.
TEST(RestProfileKeyMove, ErrorsNamingSuchAKeyLeaveOutTheToken) {
    SessionRuntime rt;
    const std::string key = "rest_json:https://ana:tok-5Rw1@api.test/v1:items";
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", key}}),
              "Connection profile 'rest_json:https://api.test/v1:items' not found");
    EXPECT_EQ(rt.error("execute_query", {{"sql", "select 1"}, {"profileKey", key}}),
              "Connection profile 'rest_json:https://api.test/v1:items' not found");
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", key}, {"workspaceId", "ws_gone"}}),
              "Connection profile 'rest_json:https://api.test/v1:items' was not activated: workspace 'ws_gone' is no "
              "longer the active workspace");
}

// Only a key holding the very userinfo the profile's secret holds is taken for one made with the
// URL's token; a table named with "@" after a URL without a path only looks like one.
TEST(RestProfileKeyMove, OnlyAKeyHoldingTheSecretsUserinfoHasACleanKey) {
    const auto clean = [](const std::string& provider, const std::string& key, const std::string& userinfo) {
        memory::ConnectionProfileRow row;
        row.provider = provider;
        row.profile_key = key;
        SecretMap secrets;
        if (!userinfo.empty()) secrets[kRestUrlUserinfo] = userinfo;
        return legacy_rest_profile_clean_key(row, secrets).value_or("<none>");
    };
    EXPECT_EQ(clean("rest_json", "rest_json:https://ana:t0k@api.test:8443/v1?x=1:items", "ana:t0k"),
              "rest_json:https://api.test:8443/v1?x=1:items");
    EXPECT_EQ(clean("rest_json", "rest_json:http://api.test:a@b", "ana:t0k"), "<none>");  // a table "a@b"
    EXPECT_EQ(clean("rest_json", "rest_json:https://ana:t0k@api.test/v1:items", ""), "<none>");
    EXPECT_EQ(clean("rest_json", "rest_json:https://api.test/v1:items", "ana:t0k"), "<none>");
    EXPECT_EQ(clean("postgres", "postgres:https://ana:t0k@api.test/v1", "ana:t0k"), "<none>");
}

}  // namespace
}  // namespace varnoth
