// Saved profiles of the Trino, MongoDB, REST JSON and bucket providers activated through the
// dispatcher, with their secrets from the keychain, against the loopback fakes.
#include "cloud_fakes.hpp"
#include "fakes/mongo_wire_fake.hpp"
#include "fakes/rest_fake.hpp"
#include "fakes/trino_fake.hpp"
#include "session_runtime.hpp"
#include "sessions/profile_engines.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::CloudFakes;
using testing::SessionRuntime;

// Activates the profile and returns "<label>|<engine kind>|<tables>" as the answer and session tell.
std::string activated(const SessionRuntime& rt, const std::string& key) {
    const Json result = rt.ok("activate_profile", {{"profileKey", key}});
    const Json session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["tableNames"], result["tables"]);
    EXPECT_EQ(session["activeProfileKey"], key);
    return result["engineKind"].get<std::string>() + "|" + session["engineKind"].get<std::string>() + "|" +
           result["tables"].dump();
}

TEST(RemoteProfiles, TrinoWithItsPasswordFromTheKeychain) {
    fakes::TrinoFake fake;
    fake.require_basic_auth("ana", "trino-pass");
    fake.script(
        "SELECT table_name, column_name, data_type, is_nullable FROM \"hive\".information_schema.columns "
        "WHERE table_catalog = 'hive' AND table_schema = 'sales' ORDER BY table_name, ordinal_position",
        {{{"columns", fakes::TrinoFake::Json::array({{{"name", "table_name"}}, {{"name", "column_name"}},
                                                     {{"name", "data_type"}}, {{"name", "is_nullable"}}})},
          {"data", fakes::TrinoFake::Json::array({{"orders", "id", "bigint", "NO"}})}}});
    SessionRuntime rt;
    rt.save_profile("t", "trino",
                    {{"host", "127.0.0.1"}, {"port", std::to_string(fake.port())}, {"trinoCatalog", "hive"},
                     {"trinoSchema", "sales"}, {"username", "ana"}},
                    Json{{"password", "trino-pass"}});
    EXPECT_EQ(activated(rt, "t"), R"(trino|trino|["orders"])");

    save_credential_secret(rt.keychain(), rt.workspace(), "t", R"({"password":"not-the-password"})");
    const std::string refused = rt.error("activate_profile", {{"profileKey", "t"}});
    EXPECT_NE(refused.find("401"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("not-the-password"), std::string::npos) << refused;
    rt.save_profile("t", "trino", {{"host", " "}}, Json{{"password", "x"}});
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "t"}}), "Host is required");
}

TEST(RemoteProfiles, MongodbWithItsUriFromTheKeychain) {
    fakes::MongoWireFake fake;
    fake.insert("shop", "users", R"({"_id": 1, "name": "Ada"})");
    SessionRuntime rt;
    rt.save_profile("m", "mongodb", {{"mongoDatabase", "shop"}, {"database", "other"}}, Json{{"uri", "  " + fake.uri()}});
    EXPECT_EQ(activated(rt, "m"), R"(mongodb|mongodb|["users"])");

    rt.save_profile("m", "mongodb", {{"database", "shop"}}, Json{{"uri", "postgres://x"}});
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "m"}}),
              "Connection URI must start with mongodb:// or mongodb+srv://");
}

TEST(RemoteProfiles, RestJsonWithItsBearerToken) {
    fakes::RestFake api;
    api.answer("/v1/items", {200, "application/json", R"({"items":[{"id":1},{"id":2}]})"});
    SessionRuntime rt;
    rt.save_profile("r", "rest_json", {{"restUrl", api.url("/v1/items")}, {"extra_headers_json", R"({"X-A":"1"})"}},
                    Json{{"bearerToken", "rest-token-1"}});
    EXPECT_EQ(activated(rt, "r"), R"(rest_json|rest_json|["api_dataset"])");
    EXPECT_EQ(api.last_headers().find("Authorization")->second, "Bearer rest-token-1");
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "SELECT count(*) FROM api_dataset"}})["rows"].dump(), "[[2]]");

    rt.save_profile("r", "rest_json", {{"url", api.url("/v1/items")}, {"table_name", "Line Items"}}, std::nullopt);
    EXPECT_EQ(activated(rt, "r"), R"(rest_json|rest_json|["line_items"])");
    rt.save_profile("r", "rest_json", {{"url", api.url("/missing")}}, Json{{"bearerToken", "rest-token-1"}});
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "r"}}), "HTTP 404 Not Found");
}

TEST(RemoteProfiles, BucketScopesInS3AndGoogleCloudStorage) {
    CloudFakes fakes;
    fakes.s3.put("raw/a.csv", "x\n1\n");
    fakes.s3.put("raw/b.csv", "y\n2\n");
    fakes.gcs.put("lake/c.csv", "z\n3\n");
    SessionRuntime rt;
    const Json s3_keys = {{"access_key_id", CloudFakes::kAccessKey}, {"secret_access_key", CloudFakes::kSecretKey}};

    rt.save_profile("aws", "lakehouse_aws", {{"bucket", "my-bucket"}, {"prefix", "/raw/"}, {"region", "eu-west-1"}}, s3_keys);
    EXPECT_EQ(activated(rt, "aws"), R"(lakehouse_aws|cloud_storage_engine|["raw_a","raw_b"])");
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "SELECT x + 1 AS v FROM raw_a"}})["rows"].dump(), "[[2]]");

    rt.save_profile("gcp", "lakehouse_gcp", {{"bucketUri", "gcs://b/lake"}}, Json{{"credentials_json", fakes.gcp_key}});
    EXPECT_EQ(activated(rt, "gcp"), R"(lakehouse_gcp|cloud_storage_engine|["lake_c"])");

    // Failures keep the prefixes of the profile path.
    rt.save_profile("gcp", "lakehouse_gcp", {{"bucketUri", "s3://b"}}, Json{{"credentials_json", fakes.gcp_key}});
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "gcp"}}), "Invalid GCS URI: s3://b");
    rt.save_profile("aws", "lakehouse_aws", {{"bucket_uri", "gs://my-bucket"}}, s3_keys);
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "aws"}}), "Invalid S3 URI: gs://my-bucket");
    rt.save_profile("aws", "lakehouse_aws", {{"bucket", "my-bucket"}, {"prefix", "nothing-here"}, {"region", "eu-west-1"}},
                    s3_keys);
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "aws"}}),
              "S3 register: No supported files found under scope `s3://my-bucket/nothing-here`. Supported "
              "extensions: .csv, .json, .jsonl, .parquet.");
    rt.save_profile("aws", "lakehouse_aws", Json::object(), s3_keys);
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "aws"}}),
              "S3 connect: Failed to build S3 object store: s3 build: bucket name is empty");
    rt.save_profile("gcp", "lakehouse_gcp", {{"bucket", "b"}}, Json{{"credentials_json", "{broken"}});
    const std::string bad_key = rt.error("activate_profile", {{"profileKey", "gcp"}});
    EXPECT_EQ(bad_key.rfind("GCS connect: Failed to build GCS object store: gcs build: Bad service account key", 0), 0u)
        << bad_key;
    EXPECT_EQ(rt.ok("get_analytical_session")["activeProfileKey"], "gcp");  // the last success
}

TEST(RemoteProfiles, CloudScopesFromSavedSettings) {
    struct Case {
        const char* config;
        CloudKind cloud;
        const char* scope;  // or the failure
        const char* bucket;
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"bucket":"b","prefix":"/raw/"})", CloudKind::S3, "s3://b/raw/", "b"},
             {R"({"bucket":"b","prefix":"///"})", CloudKind::Gcs, "gs://b", "b"},
             {R"({"bucketUri":"","bucket_uri":"gcs://b/x"})", CloudKind::Gcs, "gcs://b/x", "b"},
             {R"({})", CloudKind::S3, "s3://", ""},
             {R"({"bucketUri":"s3://b"})", CloudKind::Gcs, "Invalid GCS URI: s3://b", ""},
             {R"({"bucketUri":"S3://b"})", CloudKind::S3, "Invalid S3 URI: S3://b", ""},
         }) {
        try {
            const ProfileScope scope = profile_cloud_scope(Json::parse(c.config), c.cloud);
            EXPECT_EQ(scope.scope, c.scope) << c.config;
            EXPECT_EQ(scope.bucket, c.bucket) << c.config;
        } catch (const InvalidInput& e) {
            EXPECT_EQ(std::string(e.what()), c.scope) << c.config;
        }
    }
}

}  // namespace
}  // namespace varnoth
