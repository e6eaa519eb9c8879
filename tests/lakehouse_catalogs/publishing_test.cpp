// The publish commands through the dispatcher against the loopback Unity: inline and through a
// named configuration whose token lies in the keychain, and the error prefixes.
#include "fakes/unity_fake.hpp"
#include "identity_fixture.hpp"

namespace varnoth::testing {
namespace {

// The loopback Unity is built with this token, so a configuration carrying another one is answered
// with an auth error.
const std::string kPublishToken = "dapi-publish-token";

// The format is spliced into the JSON text as it is, so it must hold no quotes or backslashes. The
// rest stays the same for either format: `table_spec("delta")` still carries the Iceberg-style
// metadata pointer, and the id is the `main.sales.orders` that the tests look up in the fake.
Json table_spec(const std::string& format = "iceberg") {
    return Json::parse(R"({"id":{"catalog":"main","database":"sales","table":"orders"},"format":")" + format +
                       R"(","storage_uri":"s3://b/o","metadata_pointer":"s3://b/o/metadata/v2.metadata.json",)"
                       R"("columns":[{"name":"id","data_type":"bigint"}]})");
}

class Publishing : public ::testing::Test {
protected:
    fakes::UnityFake unity{kPublishToken};
    IdentityRuntime rt{std::make_shared<InMemoryKeychain>()};

    // Returns text, not an object, because the commands take the configuration as a JSON string
    // inside their JSON arguments.
    std::string unity_config(const std::string& token) const {
        return Json({{"workspace_url", unity.base_url()}, {"pat", token}}).dump();
    }
    // The name goes in untouched, which lets a test ask for ` prod` with its leading blank.
    Json named(const std::string& name) const {
        return {{"request", {{"workspace_id", "ws1"}, {"catalog_config_name", name}, {"spec", table_spec()}}}};
    }
    // Saves through the command instead of writing a row, so a named configuration takes the same
    // path to the keychain as in real use.
    void save(const std::string& name, const std::string& kind, const std::string& config) {
        rt.ok("upsert_lakehouse_catalog_config",
              {{"args", {{"workspace_id", "ws1"}, {"name", name}, {"kind", kind}, {"config_json", config}}}});
    }
};

TEST_F(Publishing, NamedConfigurationPublishesWithTheKeychainToken) {
    save("prod", "unity", unity_config(kPublishToken));
    const Json answer = rt.ok("publish_to_lakehouse_via_named_config", named("prod"));
    // The answer holds more than was sent: `nullable` defaults to true, the metadata pointer is
    // repeated as the `metadata_location` parameter, and a first write gives version token "1".
    EXPECT_EQ(answer, Json::parse(R"({"id":{"catalog":"main","database":"sales","table":"orders"},
        "format":"iceberg","storage_uri":"s3://b/o","metadata_pointer":"s3://b/o/metadata/v2.metadata.json",
        "columns":[{"name":"id","data_type":"bigint","nullable":true}],
        "parameters":{"metadata_location":"s3://b/o/metadata/v2.metadata.json"},"version_token":"1"})"));
    EXPECT_TRUE(unity.has_table("main.sales.orders"));
    EXPECT_EQ(unity.requests().back().authorization, "Bearer " + kPublishToken);
}

// Letter case in the kind is ignored, but blanks are not: the failure test below has ` unity`
// refused as unknown.
TEST_F(Publishing, InlinePublishAcceptsAnyCaseOfTheKind) {
    const Json request = {
        {"request", {{"catalog_kind", "Databricks_UNITY"}, {"catalog_config_json", unity_config(kPublishToken)},
                     {"spec", table_spec("delta")}}}};
    EXPECT_EQ(rt.ok("publish_to_lakehouse", request)["format"], "delta");
    // One lookup, then one create, since the fake starts without the table.
    EXPECT_EQ(unity.requests().size(), 2u);
}

TEST_F(Publishing, FailuresCarryTheirPrefix) {
    save("wrong", "unity", unity_config("not-the-token"));
    save("glue", "glue", R"({"region":"eu-west-1"})");
    // These rows are written straight into the table to get states that saving would not leave:
    // `odd` has a kind the code does not know, and `lost` refers to a keychain entry that was not
    // stored.
    rt.kb().acquire()->exec(
        "INSERT INTO lakehouse_catalog_configs VALUES ('lhc_a','ws1','odd','delta','{}',NULL,1,1);"
        "INSERT INTO lakehouse_catalog_configs VALUES ('lhc_b','ws1','lost','unity','{}','ws1/lhc_b',1,1);");
    auto inline_request = [&](const std::string& kind, const std::string& config) {
        return Json{{"request", {{"catalog_kind", kind}, {"catalog_config_json", config}, {"spec", table_spec()}}}};
    };
    struct Case {
        std::string command;
        Json args;
        // Only the start of the error is compared, because some messages end in text that comes
        // from the service or the keychain.
        std::string expected;
    } cases[] = {
        {"publish_to_lakehouse", inline_request(" unity", "{}"),
         "lakehouse_catalog/invalid_spec: unknown catalog_kind ` unity` (expected glue|unity|biglake)"},
        {"publish_to_lakehouse", inline_request("unity", "{}"),
         "lakehouse_catalog/invalid_spec: Unity config JSON parse: missing field `workspace_url`"},
        {"publish_to_lakehouse", inline_request("unity", unity_config("bad")), "lakehouse_catalog/auth: "},
        {"publish_to_lakehouse_via_named_config", named(" prod"),
         "lakehouse_catalog/not_found: no config named ` prod` in workspace `ws1`"},
        {"publish_to_lakehouse_via_named_config", named("wrong"), "lakehouse_catalog/auth: "},
        {"publish_to_lakehouse_via_named_config", named("odd"),
         "lakehouse_catalog/invalid_spec: stored kind `delta` is unknown"},
        {"publish_to_lakehouse_via_named_config", named("lost"), "lakehouse_catalog/resolve: keychain get for `ws1/lhc_b`"},
        {"publish_to_lakehouse_via_named_config", named("glue"),
         "lakehouse_catalog/invalid_spec: Glue config JSON parse: missing field `access_key_id`"},
    };
    for (const auto& c : cases) {
        const std::string error = rt.error(c.command, c.args);
        // `rfind(x, 0) == 0` means "starts with x"; a prefix found further in does not count.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.expected << " -> " << error;
        // The `wrong` case is the one that sends this token, but no row of the table may show it.
        EXPECT_EQ(error.find("not-the-token"), std::string::npos) << error;
    }
    // A format in capitals is refused as an argument error, unlike a kind in capitals. The `wrong`
    // configuration would give an auth error if the publish got as far as the service, so seeing
    // `invalid args` shows that the arguments are checked first.
    Json capital = named("wrong");
    capital["request"]["spec"]["format"] = "ICEBERG";
    EXPECT_NE(rt.error("publish_to_lakehouse_via_named_config", capital).find("invalid args"), std::string::npos);
    EXPECT_FALSE(unity.has_table("main.sales.orders"));
}

}  // namespace
}  // namespace varnoth::testing
