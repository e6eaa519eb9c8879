// Publishing after a successful run, through the hook runs call: one table of outcomes, each
// with its single run-log line, for a local Iceberg sink, sinks in the S3 fake reached with the
// run target's keys, and the Unity fake as the catalog.
#include "common/time.hpp"
#include "fakes/s3_fake.hpp"
#include "fakes/unity_fake.hpp"
#include "identity_fixture.hpp"
#include "lakehouse_catalogs/post_run_publish.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "run_target/run_targets.hpp"
#include "runs/post_run_publish.hpp"
#include "snapshot_fixtures.hpp"

namespace varnoth::testing {
namespace {

using lakehouse_catalogs::PublishTargetSpec;

const std::string kPostRunToken = "dapi-post-run";

std::string block(const std::string& config = "prod", const std::string& extra = "") {
    return R"("publish_target":{"catalog_config_name":")" + config +
           R"(","catalog":"main","database":"sales","table":"orders","format":"Iceberg")" + extra + "}";
}

class PostRunPublish : public ::testing::Test {
protected:
    PostRunPublish() {
        const auto lake = dir.path() / "lake" / "orders";
        write_tree(lake, {{"metadata/v9.metadata.json", "{}"}, {"metadata/v10.metadata.json", "{}"},
                          {"metadata/snap-1.avro", "x"}, {"metadata/version-hint.text", "10"}});
        s3.put("t/orders/metadata/00009-a.metadata.json", "{}");
        s3.put("t/orders/metadata/00010-b.metadata.json", "{}");
        s3.put("t/orders/data/part-0.parquet", "x");
        s3.put("t/bare/metadata/snap-1.avro", "x");
        for (const auto& [id, sink] : std::map<std::string, std::string>{
                 {"d_local", lake.string() + "/"}, {"d_s3", "s3://lake/t/orders/"}, {"d_bare", "s3://lake/t/bare"},
                 {"d_blank", "  "}})
            rt.kb().acquire()->exec("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('" + id +
                                    "', '" + id + "', 'gold', '" + sink + "')");
        const Json s3_keys = {{"region", "us-east-1"}, {"access_key_id", "AKID"}, {"secret_access_key", "SECRET"},
                              {"endpoint", s3.endpoint()}};
        run_target::upsert_run_target(rt.kb(), *keychain, "emr", "aws_emr_serverless", "emr", s3_keys.dump());
        run_target::upsert_run_target(rt.kb(), *keychain, "stub", "local_stub", "stub", "{}");
        save("default", "prod", "unity", Json({{"workspace_url", unity.base_url()}, {"pat", kPostRunToken}}).dump());
        save("default", "glue_nokeys", "glue", R"({"region":"eu-west-1"})");
        save("w2", "elsewhere", "unity", Json({{"workspace_url", unity.base_url()}, {"pat", kPostRunToken}}).dump());
    }
    void save(const std::string& workspace, const std::string& name, const std::string& kind, const std::string& config) {
        rt.ok("upsert_lakehouse_catalog_config",
              {{"args", {{"workspace_id", workspace}, {"name", name}, {"kind", kind}, {"config_json", config}}}});
    }
    // A succeeded run of a new pipeline whose pipeline spec holds `members`.
    std::string run_with(const std::string& members, const std::optional<std::string>& run_target) {
        const std::string id = "r" + std::to_string(++runs);
        memory::upsert_pipeline_spec_row(rt.kb(), "p" + id, "p", "{" + members + "}", std::nullopt, std::nullopt);
        memory::PipelineRunRow run;
        run.run_id = id;
        run.pipeline_id = "p" + id;
        run.mode = "full";
        run.status = "succeeded";
        run.summary_json = "{}";
        run.run_target_id = run_target;
        memory::insert_pipeline_run(rt.kb(), run);
        return id;
    }

    ScratchDir dir;
    fakes::UnityFake unity{kPostRunToken};
    fakes::S3Fake s3{"lake", "AKID", "SECRET"};
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    IdentityRuntime rt{keychain};
    int runs = 0;
};

TEST_F(PostRunPublish, EachOutcomeWritesOneRunLogLine) {
    const std::string local = (dir.path() / "lake" / "orders").string();
    struct Case {
        std::string members;
        std::optional<std::string> run_target;
        std::string level;
        std::string message;
    };
    const Case cases[] = {
        {R"("nodes":[])", "emr", "debug", "publish_skipped: no publish_target on spec"},
        {block(), "emr", "info", "publish_skipped: spec has no target_dataset_id; nothing to publish"},
        {block() + R"(,"target_dataset_id":"d_blank")", std::nullopt, "info",
         "publish_skipped: dataset d_blank has no sink_uri yet; cannot publish"},
        {block() + R"(,"target_dataset_id":"d_s3")", std::nullopt, "info",
         "publish_skipped: pipeline_run has no run_target_id; cannot resolve storage credentials"},
        {block() + R"(,"target_dataset_id":"")", "emr", "error",
         "publish_failed (dataset_not_found): catalog_datasets row  not found"},
        {block("prod", R"(,"owner":"ana")") + R"(,"target_dataset_id":"d_s3")", "emr", "error",
         "publish_failed (spec_malformed): publish_target deserialize: unknown field `owner`, expected one of "
         "`catalog_config_name`, `catalog`, `database`, `table`, `format`, `metadata_pointer`"},
        {block() + R"(,"target_dataset_id":"d_s3")", "stub", "error",
         "publish_failed (storage_build): publish hook does not yet know how to build storage credentials for "
         "run_target.kind=`local_stub`"},
        {block() + R"(,"target_dataset_id":"d_bare")", "emr", "error",
         "publish_failed (discovery): no Iceberg metadata.json under s3://lake/t/bare/metadata/"},
        {block("elsewhere") + R"(,"target_dataset_id":"d_s3")", "emr", "error",
         "publish_failed (catalog_config_not_found): no lakehouse_catalog_configs row named `elsewhere` in workspace "
         "`default`"},
        {block("glue_nokeys") + R"(,"target_dataset_id":"d_s3")", "emr", "error",
         "publish_failed (catalog_publish): lakehouse_catalog (InvalidSpec): Glue config JSON parse: missing field "
         "`access_key_id`"},
        // A local sink needs no run target; v10 outranks v9 although "v9" sorts after "v10".
        {block() + R"(,"target_dataset_id":"d_local")", std::nullopt, "info",
         "publish_succeeded: main.sales.orders \u2192 " + local + "/metadata/v10.metadata.json (unity)"},
        {block() + R"(,"target_dataset_id":"d_s3")", "emr", "info",
         "publish_succeeded: main.sales.orders \u2192 s3://lake/t/orders/metadata/00010-b.metadata.json (unity)"},
    };
    for (const Case& c : cases) {
        const std::string run_id = run_with(c.members, c.run_target);
        runs::try_publish_after_run(rt.kb(), run_id);
        const auto lines = memory::list_pipeline_run_logs(rt.kb(), run_id, 100);
        ASSERT_EQ(lines.size(), 1u) << c.message;
        EXPECT_EQ(lines[0].level, c.level) << c.message;
        EXPECT_EQ(lines[0].message, c.message);
        const Json detail = Json::parse(lines[0].detail_json);
        if (c.level == "debug") {
            EXPECT_EQ(lines[0].detail_json, "{}");
        }
        if (c.level == "error") {
            EXPECT_EQ(detail["event"], "publish_failed");
        }
    }
    const auto last = memory::list_pipeline_run_logs(rt.kb(), "r" + std::to_string(runs), 1);
    EXPECT_EQ(Json::parse(last[0].detail_json), Json::parse(R"({"event":"publish_succeeded","table":"main.sales.orders",
        "pointer":"s3://lake/t/orders/metadata/00010-b.metadata.json","catalog_kind":"unity","version_token":"2"})"));
    EXPECT_TRUE(unity.has_table("main.sales.orders"));
}

TEST_F(PostRunPublish, AFailedRunTargetReadIsAStorageFailureNamingTheRead) {
    const std::string run_id = run_with(block() + R"(,"target_dataset_id":"d_s3")", "emr");
    rt.kb().acquire()->exec("ALTER TABLE run_targets RENAME TO run_targets_gone");
    runs::try_publish_after_run(rt.kb(), run_id);
    const auto lines = memory::list_pipeline_run_logs(rt.kb(), run_id, 100);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].message.starts_with("publish_failed (storage_build): get_run_target: ")) << lines[0].message;
    EXPECT_NE(lines[0].message.find("run_targets"), std::string::npos) << lines[0].message;
}

TEST_F(PostRunPublish, EqualNamesAreDecidedByTheStoresLastModifiedTime) {
    s3.put("t/twice/metadata/a/00003-x.metadata.json", "{}");
    s3.put("t/twice/metadata/b/00003-x.metadata.json", "{}");
    s3.set_last_modified("t/twice/metadata/a/00003-x.metadata.json", "2026-03-01T10:00:00.500+02:00");
    s3.set_last_modified("t/twice/metadata/b/00003-x.metadata.json", "2026-03-01T08:00:00.400Z");
    rt.kb().acquire()->exec(
        "INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('d2', 'd2', 'gold', 's3://lake/t/twice')");
    const std::string run_id = run_with(block() + R"(,"target_dataset_id":"d2")", "emr");
    const auto outcome = lakehouse_catalogs::try_publish_after_run(rt.kb(), *keychain, "default", run_id);
    ASSERT_TRUE(std::holds_alternative<lakehouse_catalogs::PublishSucceeded>(outcome));
    EXPECT_EQ(std::get<lakehouse_catalogs::PublishSucceeded>(outcome).pointer,
              "s3://lake/t/twice/metadata/a/00003-x.metadata.json");  // 08:00:00.500Z is the later one

    const std::pair<const char*, std::optional<int64_t>> times[] = {
        {"1970-01-01T00:00:01Z", 1000},       {"1970-01-01T00:00:00.1234Z", 123}, {"1970-01-01T01:00:00+01:00", 0},
        {"1970-01-01T00:00:00", std::nullopt}, {"1970-02-30T00:00:00Z", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, ms] : times) EXPECT_EQ(time::parse_rfc3339_ms(text), ms) << text;
}

TEST(PublishTargetBlock, IsReadStrictlyAndTheKeyPrefixIsTheObjectPath) {
    const std::pair<std::string, std::string> refused[] = {
        {"{", "spec is not JSON: EOF while parsing an object at line 1 column 1"},
        {R"({"publish_target":null})", "publish_target deserialize: invalid type: null, expected struct PublishTargetSpec"},
        {R"({"publish_target":{"catalog_config_name":" ","database":"","table":"t","format":"x"}})",
         "catalog_config_name must be non-empty"},
        {R"({"publish_target":{"catalog_config_name":"c","database":"  ","table":"t","format":"x"}})",
         "database and table must be non-empty"},
        {R"({"publish_target":{"catalog_config_name":"c","database":"d","table":"t","format":" delta"}})",
         "unknown format ` delta` (expected iceberg|delta|parquet)"},
        {R"({"publish_target":{"catalog_config_name":"c","database":"d","table":"t","table":"u","format":"delta"}})",
         "publish_target deserialize: duplicate field `table`"},
    };
    for (const auto& [text, message] : refused) {
        try {
            PublishTargetSpec::parse_from_spec_json(text);
            ADD_FAILURE() << text;
        } catch (const InvalidInput& e) {
            EXPECT_EQ(e.what(), message) << text;
        }
    }
    EXPECT_FALSE(PublishTargetSpec::parse_from_spec_json(R"([{"publish_target":{}}])"));
    const auto spec = PublishTargetSpec::parse_from_spec_json(
        R"({"publish_target":{"catalog_config_name":"c","database":"d","table":"t","format":"DeLta","metadata_pointer":""}})");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->format, "DeLta");
    EXPECT_EQ(spec->catalog, "");
    EXPECT_EQ(spec->metadata_pointer, "");

    const std::pair<std::string, std::string> prefixes[] = {
        {"s3://bucket", ""},       {"s3://bucket/", ""},   {"s3://bucket/a/b//", "a/b"}, {"s3://bucket//a/", "/a"},
        {"gcs://bkt/x", "x"},      {"file:///tmp/out/", "tmp/out"}, {"file://", ""}, {"/data/out/", "data/out"},
        {"S3://b/k", "S3://b/k"},
    };
    for (const auto& [uri, prefix] : prefixes) EXPECT_EQ(lakehouse_catalogs::key_prefix_from_uri(uri), prefix) << uri;
}

TEST(PostRunPublishHook, StorageBlockTakesTheBucketOfTheSinkUri) {
    using lakehouse_catalogs::adapt_run_target_config_to_lakehouse_block;
    const Json aws = {{"access_key_id", "AK"}, {"secret_access_key", "SK"}};
    EXPECT_EQ(adapt_run_target_config_to_lakehouse_block("gcp_dataproc", Json::object(), "gs://bkt/a/b")["lakehouse"]["gcs"]["bucket"], "bkt");
    EXPECT_EQ(adapt_run_target_config_to_lakehouse_block("gcp_bigquery", Json::object(), "gcs://b2")["lakehouse"]["gcs"]["bucket"], "b2");
    const Json s3 = adapt_run_target_config_to_lakehouse_block("aws_glue", aws, "s3://b3/x/")["lakehouse"]["s3"];
    EXPECT_EQ(s3["bucket"], "b3");
    EXPECT_TRUE(s3["endpoint"].is_null());

    const std::pair<std::string, std::string> refused[] = {
        {"file:///x", "expected s3:// or gs:// URI; got `file:///x`"},
        {"S3://b/k", "expected s3:// or gs:// URI; got `S3://b/k`"},
        {"s3:///k", "URI `s3:///k` has empty bucket"},
        {"gs://", "URI `gs://` has empty bucket"},
    };
    for (const auto& [uri, message] : refused) {
        try {
            adapt_run_target_config_to_lakehouse_block("aws_glue", aws, uri);
            ADD_FAILURE() << uri << " was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message) << uri;
        }
    }
}

}  // namespace
}  // namespace varnoth::testing
