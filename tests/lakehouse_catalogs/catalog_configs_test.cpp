// Catalog configurations through the dispatcher: the three-way secret rule, credentials moved out
// of the settings, answers free of secrets, resolution for publishing, and failures of the
// keychain or of the row write leaving both sides as they were.
#include "identity/secret_service_keychain.hpp"
#include "identity_fixture.hpp"
#include "keychain_env.hpp"
#include "refusing_keychain.hpp"
#include "lakehouse_catalogs/catalog_configs.hpp"
#include "lakehouse_catalogs/catalog_kind.hpp"

#include <random>

namespace varnoth::testing {
namespace {

using lakehouse_catalogs::CatalogKind;

const std::string kService = "dev.varnoth.desktop.lakehouse_catalogs";
const std::string kPat = "dapi-SECRET-token-123";


// A discarded value leaves secret_payload out altogether, whereas nullptr sends it as JSON null.
// The distinction matters because an absent payload keeps a stored secret, an empty string removes
// it and any other string replaces it.
Json upsert_args(const std::string& name, const std::string& kind, const std::string& config, const Json& secret) {
    Json args = {{"workspace_id", "ws1"}, {"name", name}, {"kind", kind}, {"config_json", config}};
    if (!secret.is_discarded()) args["secret_payload"] = secret;
    return {{"args", args}};
}

// The keychain is declared before the runtime because members are initialised in that order and
// the runtime takes it. Tests keep the same instance, so they can look at entries, or remove them,
// behind the dispatcher's back.
class CatalogConfigs : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    IdentityRuntime rt{keychain};

    // Leaving out the last argument sends no secret_payload. A refused call is recorded as a
    // failure and gives an empty id, so its error text is not parsed as JSON.
    std::string upsert(const std::string& name, const std::string& kind, const std::string& config,
                       const Json& secret = Json(Json::value_t::discarded)) {
        Answer answer = call(rt.dispatcher(), "upsert_lakehouse_catalog_config",
                             upsert_args(name, kind, config, secret).dump());
        EXPECT_TRUE(answer.ok) << answer.body;
        return answer.ok ? Json::parse(answer.body).get<std::string>() : "";
    }
    // Looks for the shared token in the raw answer before parsing, so a leak in any member would
    // show. Other secrets used in these tests are not covered here. A name without a row parses to
    // JSON null.
    Json get(const std::string& name) {
        Answer answer = call(rt.dispatcher(), "get_lakehouse_catalog_config",
                             Json({{"workspaceId", "ws1"}, {"name", name}}).dump());
        EXPECT_TRUE(answer.ok) << answer.body;
        EXPECT_EQ(answer.body.find(kPat), std::string::npos) << "secret in answer: " << answer.body;
        return Json::parse(answer.body);
    }
    std::optional<std::string> entry(const std::string& account) { return keychain->get(kService, account); }
    // Calls the resolver directly rather than a command, since its result carries the secret
    // merged into the settings.
    std::optional<lakehouse_catalogs::ResolvedCatalogConfig> resolve(const std::string& name) {
        return lakehouse_catalogs::resolve_catalog_config_for_publish(rt.kb(), *keychain, "ws1", name);
    }
};

TEST_F(CatalogConfigs, BadInputIsRefusedBeforeAnythingIsStored) {
    // Each expected text is a fragment, because some messages end in parser detail. Upsert wants
    // the exact lower-case kind, so "Unity" and "unity " are refused here, although
    // parse_catalog_kind accepts mixed-case aliases. A credential member is refused when it
    // belongs to another kind, as pat does for glue.
    struct Case {
        Json args;
        std::string expected;
    } cases[] = {
        {upsert_args("   ", "unity", "{}", nullptr), "name must be non-empty"},
        {upsert_args("u", "Unity", "{}", nullptr), "kind must be one of glue|unity|biglake; got `Unity`"},
        {upsert_args("u", "unity ", "{}", nullptr), "kind must be one of glue|unity|biglake; got `unity `"},
        {upsert_args("u", "unity", "{\"a\":", nullptr), "config_json must be valid JSON: "},
        {upsert_args("u", "glue", R"({"pat":"x"})", nullptr), "config_json member `pat` is not a setting of a glue"},
        {upsert_args("u", "unity", R"({"session_token":"x"})", nullptr), "member `session_token` is not a setting"},
        {Json{{"args", {{"workspace_id", "ws1"}, {"name", "u"}, {"kind", "unity"}}}}, "missing field `config_json`"},
        {Json{{"args", {{"workspace_id", "ws1"}, {"name", "u"}, {"kind", "unity"}, {"config_json", Json::object()}}}},
         "invalid type"},
    };
    for (const auto& c : cases) {
        std::string error = rt.error("upsert_lakehouse_catalog_config", c.args);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.args.dump() << " -> " << error;
        // A refused member may hold a real credential, so the message may name the member but must
        // not quote its value, here "x".
        EXPECT_EQ(error.find("\"x\""), std::string::npos) << error;
    }
    EXPECT_EQ(rt.ok("list_lakehouse_catalog_configs", {{"workspaceId", "ws1"}}), Json::array());
    // The request is written as raw text because a Json object cannot hold the same key twice;
    // building it as a value would lose the duplicate before it was sent.
    Answer dup = call(rt.dispatcher(), "upsert_lakehouse_catalog_config",
                      R"({"args":{"workspace_id":"ws1","name":"a","name":"b","kind":"unity","config_json":"{}"}})");
    EXPECT_FALSE(dup.ok);
    EXPECT_NE(dup.body.find("duplicate field `name`"), std::string::npos) << dup.body;
}

TEST_F(CatalogConfigs, SecretIsKeptReplacedAndRemovedByTheThreeWayRule) {
    // The id is "lhc_" followed by 36 characters in UUID form, 40 in all. The version digit sits
    // at offset 14 of the UUID text, hence index 18 here. A null secret on a new configuration
    // stores none.
    const std::string id = upsert("prod", "unity", R"({"workspace_url":"https://u.example"})", nullptr);
    EXPECT_EQ(id.size(), 40u);
    EXPECT_EQ(id.substr(0, 4), "lhc_");
    EXPECT_EQ(id[18], '4');
    EXPECT_FALSE(get("prod").contains("secret_ref")) << "absent secret_ref is left out, not null";

    // The account is built from the workspace and the id, not from the name. Upserting the same
    // name returns the same id, so later secrets land in the same entry.
    const std::string account = "ws1/" + id;
    EXPECT_EQ(upsert("prod", "unity", R"({"workspace_url":"https://u.example"})", kPat), id);
    EXPECT_EQ(get("prod")["secret_ref"], account);
    EXPECT_EQ(entry(account), kPat);

    EXPECT_EQ(upsert("prod", "unity", R"({"workspace_url":"https://u.example"})", kPat + "-2"), id);
    EXPECT_EQ(get("prod")["secret_ref"], account) << "a replaced secret keeps its account";
    EXPECT_EQ(entry(account), kPat + "-2");

    // Changing the kind without a payload keeps the id, the creation time and the keychain entry.
    // The stored value is not tied to a kind: what was saved for unity is now the secret of a
    // biglake configuration.
    const Json before = get("prod");
    upsert("prod", "biglake", R"({"project_id":"p"})");  // absent: secret kept
    const Json after = get("prod");
    EXPECT_EQ(after["secret_ref"], account);
    EXPECT_EQ(after["config_id"], before["config_id"]);
    EXPECT_EQ(after["created_at_ms"], before["created_at_ms"]);
    EXPECT_EQ(after["kind"], "biglake");
    EXPECT_EQ(after["config_json"], R"({"project_id":"p"})");
    EXPECT_EQ(entry(account), kPat + "-2");

    // An empty string is the explicit removal: both the entry and the row's reference to it go, so
    // that no row points at an entry that is gone.
    upsert("prod", "biglake", R"({"project_id":"p"})", "");
    EXPECT_FALSE(get("prod").contains("secret_ref"));
    EXPECT_EQ(entry(account), std::nullopt);
    upsert("prod", "biglake", R"({"project_id":"p"})", "");  // already gone: no error

    // Keys are compared in the order they are sent, not just as a set. Sorted keys would put
    // config_json second; the answer keeps workspace_id there.
    const Json row = get("prod");
    EXPECT_EQ(std::vector<std::string>({"config_id", "workspace_id", "name", "kind", "config_json", "created_at_ms",
                                        "updated_at_ms"}),
              [&] {
                  std::vector<std::string> keys;
                  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
                  return keys;
              }());
    // An unknown name is a successful answer holding null, so callers must test for null rather
    // than wait for an error.
    EXPECT_EQ(rt.ok("get_lakehouse_catalog_config", {{"workspaceId", "ws1"}, {"name", "nope"}}), nullptr);
}

// Names are stored untrimmed, so "b" and " b " are two configurations, although a name of blanks
// alone is refused. The settings need only be valid JSON: an array and a bare number are accepted.
TEST_F(CatalogConfigs, NamesAreExactAndListedInByteOrderPerWorkspace) {
    upsert("b", "glue", "{}");
    upsert(" b ", "glue", "[]");
    upsert("B", "glue", "7");
    upsert("a", "glue", "{}");
    Json other = upsert_args("z", "glue", "{}", nullptr);
    // The helper fixes the workspace to ws1, so it is overwritten here. The row "z" must then stay
    // out of the ws1 listing.
    other["args"]["workspace_id"] = "ws2";
    rt.ok("upsert_lakehouse_catalog_config", other);
    std::vector<std::string> names;
    for (const auto& row : rt.ok("list_lakehouse_catalog_configs", {{"workspaceId", "ws1"}}))
        names.push_back(row["name"]);
    // Byte order puts the space (0x20) before "B" (0x42), then "a" (0x61) and "b" (0x62); a
    // case-blind order would move "B" behind "a".
    EXPECT_EQ(names, (std::vector<std::string>{" b ", "B", "a", "b"}));
    EXPECT_EQ(rt.ok("list_lakehouse_catalog_configs", {{"workspaceId", "none"}}), Json::array());
}

TEST_F(CatalogConfigs, CredentialsInTheSettingsMoveToTheKeychainAndComeBackAtResolution) {
    // No secret_payload is sent, yet an entry is written: a credential among the settings counts
    // as the new secret. It is cut from the stored text, and the unknown member x stays.
    const std::string unity = upsert("u", "unity", R"({"workspace_url":"https://u","pat":")" + kPat + R"(","x":1})");
    EXPECT_EQ(get("u")["config_json"], R"({"workspace_url":"https://u","x":1})");
    EXPECT_EQ(entry("ws1/" + unity), kPat);
    // Resolution appends the secret as the last member, so the text differs in order from what was
    // sent, where pat stood before x.
    EXPECT_EQ(resolve("u")->config_json, R"({"workspace_url":"https://u","x":1,"pat":")" + kPat + "\"}");

    // An explicit secret wins over one found among the settings.
    upsert("u", "unity", R"({"workspace_url":"https://u","pat":"old"})", kPat);
    EXPECT_EQ(entry("ws1/" + unity), kPat);

    // Glue has two secret members, so they are kept together as one JSON object in a single entry.
    // The access key id is not treated as secret and stays in the row.
    const std::string glue = upsert(
        "g", "glue", R"({"region":"eu-west-1","access_key_id":"AKID","secret_access_key":"S3CR3T","session_token":"TOK"})");
    EXPECT_EQ(get("g")["config_json"], R"({"region":"eu-west-1","access_key_id":"AKID"})");
    EXPECT_EQ(Json::parse(*entry("ws1/" + glue)), Json({{"secret_access_key", "S3CR3T"}, {"session_token", "TOK"}}));
    const std::string listed = rt.ok("list_lakehouse_catalog_configs", {{"workspaceId", "ws1"}}).dump();
    for (const char* secret : {"S3CR3T", "TOK", kPat.c_str()}) EXPECT_EQ(listed.find(secret), std::string::npos);
    EXPECT_EQ(Json::parse(resolve("g")->config_json),
              Json::parse(R"({"region":"eu-west-1","access_key_id":"AKID","secret_access_key":"S3CR3T","session_token":"TOK"})"));
    // Region and secret are updated independently: the row takes the new region, while the earlier
    // key pair is still merged in at resolution.
    upsert("g", "glue", R"({"region":"us-east-1","access_key_id":"AKID"})");  // no credentials sent: kept
    EXPECT_EQ(Json::parse(resolve("g")->config_json)["secret_access_key"], "S3CR3T");
}

TEST_F(CatalogConfigs, ResolutionMergesOnlyIntoObjectsAndFailsOnAMissingEntry) {
    EXPECT_EQ(resolve("none"), std::nullopt);

    // The settings are an array, so there is no member to merge the token into. Resolution still
    // succeeds and returns them as stored.
    upsert("arr", "unity", "[]", kPat);
    EXPECT_EQ(resolve("arr")->config_json, "[]") << "the secret is dropped for settings that are no object";

    // The member the secret is merged under follows the kind: access_token for biglake, pat for
    // unity.
    const std::string id = upsert("b", "biglake", R"({"project_id":"p"})", "tok");
    EXPECT_EQ(resolve("b")->kind, "biglake");
    EXPECT_EQ(resolve("b")->config_json, R"({"project_id":"p","access_token":"tok"})");
    keychain->remove(kService, "ws1/" + id);  // removed outside the program
    try {
        resolve("b");
        FAIL() << "missing entry resolved";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("keychain get for `ws1/" + id + "`: ", 0), 0u) << e.what();
    }

    // The secret is plain text, not the JSON object glue normally stores. The row still refers to
    // an entry, so its absence has to stop resolution instead of yielding settings without
    // credentials.
    const std::string glue = upsert("g", "glue", "{}", "plain");
    keychain->remove(kService, "ws1/" + glue);
    EXPECT_THROW(resolve("g"), Error) << "glue reads its entry too";

    // The row is inserted directly because upsert refuses malformed settings. Listing returns the
    // text without parsing it, so one bad row does not hide the others: arr, b, g and bad make
    // four. Only resolving that row fails.
    rt.kb().acquire()->execute(
        "INSERT INTO lakehouse_catalog_configs VALUES ('lhc_x','ws1','bad','unity','{oops',NULL,1,1)");
    EXPECT_EQ(rt.ok("list_lakehouse_catalog_configs", {{"workspaceId", "ws1"}}).size(), 4u);
    try {
        resolve("bad");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("stored config_json is not valid JSON: ", 0), 0u) << e.what();
    }
}

TEST_F(CatalogConfigs, DeleteDropsTheRowThenForgetsTheSecret) {
    // The answer tells whether a row was deleted, and a missing name is false rather than an
    // error. The next configuration has no secret, so its delete must also work without a keychain
    // entry.
    EXPECT_EQ(rt.ok("delete_lakehouse_catalog_config", {{"workspaceId", "ws1"}, {"name", "none"}}), false);
    upsert("plain", "glue", "{}");
    EXPECT_EQ(rt.ok("delete_lakehouse_catalog_config", {{"workspaceId", "ws1"}, {"name", "plain"}}), true);
    const std::string id = upsert("u", "unity", "{}", kPat);
    EXPECT_EQ(rt.ok("delete_lakehouse_catalog_config", {{"workspaceId", "ws1"}, {"name", "u"}}), true);
    EXPECT_EQ(entry("ws1/" + id), std::nullopt);
    EXPECT_EQ(get("u"), nullptr);
}

TEST_F(CatalogConfigs, AFailingKeychainOrRowWriteLeavesBothAsTheyWere) {
    const std::string id = upsert("u", "unity", R"({"workspace_url":"https://u"})", kPat);
    const Json before = get("u");

    // The row write fails after the keychain was written: the old secret comes back.
    rt.kb().acquire()->exec(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON lakehouse_catalog_configs BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON lakehouse_catalog_configs BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The two triggers make both inserting and updating fail, whichever the upsert uses, with
    // "refused" as the text to look for. By then the entry holds "new", so the check on it below
    // passes only if the earlier secret was written back.
    EXPECT_NE(rt.error("upsert_lakehouse_catalog_config", upsert_args("u", "biglake", "{}", "new")).find("refused"),
              std::string::npos);
    EXPECT_EQ(entry("ws1/" + id), kPat);
    rt.error("upsert_lakehouse_catalog_config", upsert_args("u", "biglake", "{}", ""));
    EXPECT_EQ(entry("ws1/" + id), kPat) << "a forgotten secret comes back when the row keeps it";
    EXPECT_EQ(get("u"), before);
    // For a new name only the missing row is checked, since a failed upsert returns no id from
    // which to form the account.
    rt.error("upsert_lakehouse_catalog_config", upsert_args("fresh", "unity", "{}", "s"));
    EXPECT_EQ(get("fresh"), nullptr);
    // The triggers go before the next part, so that the failures there can come from the keychain
    // alone.
    rt.kb().acquire()->exec("DROP TRIGGER refuse_update; DROP TRIGGER refuse_insert;");

    // The keychain refuses: no row is written or changed, and the error names the account only.
    use_keychain(std::make_shared<RefusingKeychain>());
    std::string error = rt.error("upsert_lakehouse_catalog_config", upsert_args("u", "biglake", "{}", "new-secret"));
    // The whole message is compared, so it cannot also contain the secret that was being stored.
    EXPECT_EQ(error, "keychain set for `ws1/" + id + "`: keychain is locked");
    EXPECT_NE(rt.error("upsert_lakehouse_catalog_config", upsert_args("fresh", "unity", "{}", "s")).find("keychain set"),
              std::string::npos);
    EXPECT_EQ(get("u"), before);
    EXPECT_EQ(get("fresh"), nullptr);
    // Forgetting is best-effort: the delete still happens.
    EXPECT_EQ(rt.ok("delete_lakehouse_catalog_config", {{"workspaceId", "ws1"}, {"name", "u"}}), true);
}

// Aliases match in any case but are not trimmed, so " glue" is unknown. secret_field_for_kind is
// stricter and knows only the exact stored kind, hence nothing for "Unity". Glue has no single
// field, because its entry is an object of two.
TEST(CatalogKinds, ParseAndSecretFields) {
    struct Case {
        const char* text;
        std::optional<CatalogKind> kind;
    } cases[] = {{"glue", CatalogKind::Glue},          {"AWS_GLUE", CatalogKind::Glue},
                 {"Unity_Catalog", CatalogKind::Unity}, {"databricks_unity", CatalogKind::Unity},
                 {"GCP_BIGLAKE", CatalogKind::BigLake}, {"biglake", CatalogKind::BigLake},
                 {" glue", std::nullopt},               {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(lakehouse_catalogs::parse_catalog_kind(c.text), c.kind) << c.text;
    EXPECT_EQ(lakehouse_catalogs::secret_field_for_kind("unity"), "pat");
    EXPECT_EQ(lakehouse_catalogs::secret_field_for_kind("biglake"), "access_token");
    EXPECT_EQ(lakehouse_catalogs::secret_field_for_kind("glue"), std::nullopt);
    EXPECT_EQ(lakehouse_catalogs::secret_field_for_kind("Unity"), std::nullopt);
}

// Repeats the round trip against the desktop's own secret service, which outlives the test
// process, so entries must be both unique and removed.
TEST(CatalogConfigsRealKeychain, SecretRoundTripsThroughTheDesktopKeychain) {
    REQUIRE_TEST_KEYRING();
    auto keychain = std::make_shared<SecretServiceKeychain>();
    IdentityRuntime rt(keychain);
    // A random workspace keeps the account apart from entries left by other runs, as the service
    // name is the same each time.
    const std::string ws = "ws" + std::to_string(std::random_device{}());
    Json args = {{"args",
                  {{"workspace_id", ws}, {"name", "u"}, {"kind", "unity"}, {"config_json", "{}"}, {"secret_payload", kPat}}}};
    const std::string id = rt.ok("upsert_lakehouse_catalog_config", args).get<std::string>();
    auto resolved = lakehouse_catalogs::resolve_catalog_config_for_publish(rt.kb(), *keychain, ws, "u");
    EXPECT_EQ(resolved->config_json, R"({"pat":")" + kPat + "\"}");
    // This is also the cleanup: deleting the configuration removes the entry just made, and the
    // last check reads the keychain directly to confirm it.
    rt.ok("delete_lakehouse_catalog_config", {{"workspaceId", ws}, {"name", "u"}});
    EXPECT_EQ(keychain->get(kService, ws + "/" + id), std::nullopt);
}

}  // namespace
}  // namespace varnoth::testing
