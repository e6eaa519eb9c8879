// The bucket and REST JSON configure commands through the dispatcher, against loopback buckets
// and a loopback JSON endpoint.
#include "cloud_fakes.hpp"
#include "fakes/rest_fake.hpp"
#include "memory/query_job_store.hpp"
#include "session_runtime.hpp"
#include "sessions/cloud_targets.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::CloudFakes;
using testing::SessionRuntime;

// One object carries the credentials for both clouds. The defaults match what the S3 fake was
// built with; Google tests pass an empty secret and a service-account key instead.
Json lakehouse_args(const std::string& uri, const std::string& secret = CloudFakes::kSecretKey,
                    const std::string& gcp_key = "") {
    return {{"bucketUri", uri},
            {"awsAccessKey", CloudFakes::kAccessKey},
            {"awsSecretKey", secret},
            {"awsRegion", "eu-west-1"},
            {"gcpKey", gcp_key}};
}

// Checks only how the URI is split; no bucket is contacted.
TEST(BucketUriTarget, SchemeBucketFormAndTableName) {
    struct Case {
        const char* uri;
        CloudKind cloud;
        const char* bucket;
        const char* format;  // "" for a scope
        const char* table;
    };
    // The extension is what follows the last dot, in any case, while the table name stops at the
    // first dot and turns "-" into "_". So "Sales-2024.final.CSV" gives csv and "Sales_2024". The
    // last case shows that a bare bucket name with a known ending is read as an object too.
    for (const Case& c : std::initializer_list<Case>{
             {"s3://my-bucket/raw/", CloudKind::S3, "my-bucket", "", ""},
             {"s3://b/exports/Sales-2024.final.CSV", CloudKind::S3, "b", "csv", "Sales_2024"},
             {"s3://b/data.jsonl", CloudKind::S3, "b", "jsonl", "data"},
             {"s3://b/data.json", CloudKind::S3, "b", "json", "data"},
             {"s3://b/data.txt", CloudKind::S3, "b", "", ""},
             {"s3://b/.csv", CloudKind::S3, "b", "csv", ""},
             {"gcs://b/x", CloudKind::Gcs, "b", "", ""},
             {"gs://b", CloudKind::Gcs, "b", "", ""},
             {"gs://b.parquet", CloudKind::Gcs, "b.parquet", "parquet", "b"},
         }) {
        const BucketUriTarget target = parse_bucket_uri_target(c.uri);
        EXPECT_EQ(target.cloud, c.cloud) << c.uri;
        EXPECT_EQ(target.bucket, c.bucket) << c.uri;
        // A URI without a table format has no value here, which the table above writes as "".
        EXPECT_EQ(target.format.value_or(""), c.format) << c.uri;
        EXPECT_EQ(target.table_name, c.table) << c.uri;
    }
}

// The order of the members matters: the fakes set the process-wide storage options in their
// constructor, so they must exist before the runtime builds an engine, and they are destroyed
// after it.
class ConfigureLakehouseEngine : public ::testing::Test {
protected:
    ConfigureLakehouseEngine() {
        // Two rows with a highest amount of 32; the queries further down rely on both numbers.
        fakes_.s3.put("raw/sales.csv", "id,amount\n1,10\n2,32\n");
        fakes_.s3.put("raw/x/events.jsonl", "{\"k\":1}\n{\"k\":2}\n");
        // Lies in the same folder as the tables, so a scope listing has to skip it.
        fakes_.s3.put("raw/notes.txt", "not a table");
        // Lies outside raw/, so it must not show up when that folder is configured.
        fakes_.s3.put("exports/Sales-2024.final.csv", "a\n5\n");
        fakes_.gcs.put("x/data.csv", "v\n7\n");
        fakes_.gcs.put("x/more-data.json", "{\"w\":1}\n");
    }

    CloudFakes fakes_;
    SessionRuntime rt_;
};

TEST_F(ConfigureLakehouseEngine, ScopeAndSingleObjectFormsOverS3) {
    // In a scope the table name comes from the whole key: raw/x/events.jsonl becomes raw_x_events.
    EXPECT_EQ(rt_.ok("configure_lakehouse_engine", lakehouse_args("s3://my-bucket/raw/")).dump(),
              R"(["raw_sales","raw_x_events"])");
    Json session = rt_.ok("get_analytical_session");
    EXPECT_EQ(session["engineKind"], "cloud_storage_engine");
    EXPECT_EQ(session["tableNames"].dump(), R"(["raw_sales","raw_x_events"])");
    EXPECT_EQ(rt_.ok("execute_query", {{"sql", "SELECT max(amount) AS s FROM raw_sales"}})["rows"].dump(), "[[32]]");
    EXPECT_TRUE(rt_.app().engine_cache->get().empty());  // configuring saves nothing

    // For a single object only the file name counts, so the "exports" folder is not part of the
    // table name.
    EXPECT_EQ(rt_.ok("configure_lakehouse_engine", lakehouse_args("s3://my-bucket/exports/Sales-2024.final.csv")).dump(),
              R"(["Sales_2024"])");
    EXPECT_EQ(rt_.ok("execute_query", {{"sql", "SELECT a FROM Sales_2024"}})["rows"].dump(), "[[5]]");
    // A URI that ends in no table format is a scope.
    EXPECT_EQ(rt_.error("configure_lakehouse_engine", lakehouse_args("s3://my-bucket/raw/notes.txt")),
              "Failed to register bucket/folder scope: No supported files found under scope "
              "`s3://my-bucket/raw/notes.txt`. Supported extensions: .csv, .json, .jsonl, .parquet.");
}

TEST_F(ConfigureLakehouseEngine, GcsBucketsWithAServiceAccountKey) {
    // Both objects under x/ become tables, with the dash in "more-data" turned into an underscore.
    EXPECT_EQ(rt_.ok("configure_lakehouse_engine", lakehouse_args("gcs://b/x", "", fakes_.gcp_key)).dump(),
              R"(["x_data","x_more_data"])");
    EXPECT_EQ(rt_.ok("execute_query", {{"sql", "SELECT v FROM x_data"}})["rows"].dump(), "[[7]]");
    // Single objects under either scheme name find the bucket bound as gs.
    EXPECT_EQ(rt_.ok("configure_lakehouse_engine", lakehouse_args("gcs://b/x/more-data.json", "", fakes_.gcp_key)).dump(),
              R"(["more_data"])");
    EXPECT_EQ(rt_.ok("configure_lakehouse_engine", lakehouse_args("gs://b/x/data.csv", "", fakes_.gcp_key)).dump(),
              R"(["data"])");
    // Listing and reading within one engine share a token. A count above 3 would mean that a token
    // was requested again.
    EXPECT_EQ(fakes_.gcs.token_grants(), 3);  // one per engine
}

TEST_F(ConfigureLakehouseEngine, FailuresChangeNothingAndShowNoSecret) {
    // Starts from a working engine, so the end of the test can show that it survived the failures.
    // The folder is given without its trailing slash this time.
    rt_.ok("configure_lakehouse_engine", lakehouse_args("s3://my-bucket/raw"));
    const Json before = rt_.ok("get_analytical_session");

    for (const char* uri : {"S3://my-bucket", "s3:/", "ftp://x/y.csv", ""})
        EXPECT_EQ(rt_.error("configure_lakehouse_engine", lakehouse_args(uri)),
                  std::string("Unsupported cloud scheme in URI: ") + uri + ". Must start with s3:// or gs://");

    // A wrong secret: the bucket refuses the signature; the secret never shows.
    const std::string refused = rt_.error("configure_lakehouse_engine", lakehouse_args("s3://my-bucket/raw", "wrong-secret-value"));
    EXPECT_NE(refused.find("SignatureDoesNotMatch"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("wrong-secret-value"), std::string::npos) << refused;

    // An object whose stem is empty would be a table without a name.
    EXPECT_EQ(rt_.error("configure_lakehouse_engine", lakehouse_args("s3://my-bucket/.csv")),
              "Object URL s3://my-bucket/.csv gives an empty table name");
    // The scheme is accepted, so this gets past the scheme check and fails only when the store is
    // built with an empty bucket name.
    EXPECT_EQ(rt_.error("configure_lakehouse_engine", lakehouse_args("s3://")),
              "Failed to connect to S3: Failed to build S3 object store: s3 build: bucket name is empty");

    // A broken key: the connect failure names the problem, never the key's private part.
    std::string broken = fakes_.gcp_key;
    // The quote lands inside the private key text, just before its closing line, and ends the JSON
    // string early. The key can't be parsed but still holds the private part, which the message
    // must not repeat.
    broken.insert(broken.find("-----END"), "\"");
    const std::string bad_key = rt_.error("configure_lakehouse_engine", lakehouse_args("gs://b/x", "", broken));
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins and leaves its end open.
    EXPECT_EQ(bad_key.rfind("Failed to connect to GCS: Failed to build GCS object store: gcs build: Bad service account key", 0), 0u)
        << bad_key;
    EXPECT_EQ(bad_key.find("PRIVATE KEY"), std::string::npos) << bad_key;
    // A key for another issuer: the token endpoint refuses it when the scope is listed.
    fakes::GcsFake elsewhere("b");
    const std::string untrusted = rt_.error("configure_lakehouse_engine",
                                            lakehouse_args("gs://b/x", "", elsewhere.make_trusted_key(fakes_.dir / "other")));
    EXPECT_NE(untrusted.find("Invalid JWT Signature"), std::string::npos) << untrusted;

    const Json after = rt_.ok("get_analytical_session");
    // An equal epoch shows that none of the refused calls installed anything. The query below
    // shows that the first engine still answers, with the two rows of raw/sales.csv.
    EXPECT_EQ(after["epoch"], before["epoch"]);
    EXPECT_EQ(after["tableNames"], before["tableNames"]);
    EXPECT_EQ(rt_.ok("execute_query", {{"sql", "SELECT count(*) FROM raw_sales"}})["rows"].dump(), "[[2]]");
}

// The vendor's emulator variable, set for the process, points the application's engines at the
// bucket; only the token endpoint comes from the test seam.
TEST(ConfigureLakehouseEngineEnvironment, StorageEmulatorHostReachesTheBucket) {
    testing::TempDir dir;
    fakes::GcsFake gcs("b");
    const std::string key = gcs.make_trusted_key(dir / "sa");
    gcs.put("t.csv", "a\n1\n");
    // The storage endpoint is left unset on purpose. If the variable were ignored, the engine
    // would not reach the loopback bucket.
    CloudStorageOptions options;
    options.gcs_auth.endpoints.token_uri = gcs.token_uri();
    set_default_cloud_storage_options(options);
    ::setenv("STORAGE_EMULATOR_HOST", gcs.endpoint().c_str(), 1);
    // Built only after the options and the variable are set, so the engine it configures sees
    // both.
    SessionRuntime rt;
    const Json tables = rt.ok("configure_lakehouse_engine", lakehouse_args("gs://b/t.csv", "", key));
    ::unsetenv("STORAGE_EMULATOR_HOST");
    // The options and the variable apply to the whole process. Both are reset before the result is
    // checked, so a failed expectation does not carry them into later tests.
    set_default_cloud_storage_options(std::nullopt);
    EXPECT_EQ(tables.dump(), R"(["t"])");
}

// Covers the default and the cleaned-up table name, the request headers, and failures that must
// leave the session alone.
TEST(ConfigureRestJsonEngine, FetchesTheEndpointIntoOneTable) {
    fakes::RestFake api;
    // The rows sit under "data" and not at the top level. The first call gives no pointer, so the
    // array has to be found without one.
    api.answer("/orders", {200, "application/json", R"({"data":[{"id":1,"who":{"n":"a"}},{"id":2,"who":{"n":"b"}}]})"});
    api.answer("/boom", {500, "application/json", "{}"});
    SessionRuntime rt;

    // Spaces around the URL are trimmed, and without a table name the table is called
    // "api_dataset".
    EXPECT_EQ(rt.ok("configure_rest_json_engine", {{"url", "  " + api.url("/orders") + " "}}).dump(), R"(["api_dataset"])");
    EXPECT_EQ(rt.ok("get_analytical_session")["engineKind"], "rest_json");
    EXPECT_EQ(rt.ok("execute_query", {{"sql", "SELECT max(id) FROM api_dataset"}})["rows"].dump(), "[[2]]");

    // "Sales Orders" is turned into the name sales_orders. A pointer of blanks counts as not
    // given, so the rows are found as before.
    Json args = {{"url", api.url("/orders")},
                 {"tableName", "Sales Orders"},
                 {"jsonPointer", "  "},
                 {"bearerToken", "tok-123"},
                 {"extraHeadersJson", R"({"X-Team":"data"})"}};
    EXPECT_EQ(rt.ok("configure_rest_json_engine", args).dump(), R"(["sales_orders"])");
    EXPECT_EQ(api.last_headers().find("Authorization")->second, "Bearer tok-123");
    EXPECT_EQ(api.last_headers().find("X-Team")->second, "data");
    // A blank table name falls back to the default. The pointer now names the array explicitly.
    args["tableName"] = " ";
    args["jsonPointer"] = "/data";
    EXPECT_EQ(rt.ok("configure_rest_json_engine", args).dump(), R"(["api_dataset"])");
    const Json before = rt.ok("get_analytical_session");

    EXPECT_EQ(rt.error("configure_rest_json_engine", {{"url", " \t"}}), "URL is required");
    // The URL is valid here, so the error can only come from the headers: an array is valid JSON
    // but not an object.
    EXPECT_EQ(rt.error("configure_rest_json_engine", {{"url", api.url("/orders")}, {"extraHeadersJson", "[1]"}}),
              "extraHeadersJson must be a JSON object");
    EXPECT_EQ(rt.error("configure_rest_json_engine", {{"url", api.url("/boom")}}), "HTTP 500 Internal Server Error");
    // The three refused calls, including the one where the server answered 500, did not raise the
    // epoch.
    EXPECT_EQ(rt.ok("get_analytical_session")["epoch"], before["epoch"]);

    // Extra headers are public settings: a header value "5" is no secret to cut out of later texts.
    const Json limited = {{"url", api.url("/boom")}, {"extraHeadersJson", R"({"X-Limit":5})"}};
    EXPECT_EQ(rt.error("configure_rest_json_engine", limited), "HTTP 500 Internal Server Error");
    rt.ok("configure_rest_json_engine", {{"url", api.url("/orders")}, {"extraHeadersJson", R"({"X-Limit":5})"}});
    // The SQL contains a "5" within "50". If the header value were treated as a secret, the stored
    // preview would come back with that digit cut out.
    const std::string id = rt.ok("submit_query_execution_job", {{"sql", "SELECT * FROM api_dataset LIMIT 50"}})["job_id"];
    rt.poll(id);
    // The job runs apart from this call, so the test waits for its checkpoints before it reads the
    // audit row from the store.
    rt.wait_for_checkpoints(id, 3);
    EXPECT_EQ(memory::get_query_job_audit(rt.kb(), id)->sql_preview, "SELECT * FROM api_dataset LIMIT 50");
}

}  // namespace
}  // namespace varnoth
