// The configuration readers, the Glue region parser and the Glue job-run states: tables of
// documents and the exact message each gives.
#include "common/error.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "run_target/bigquery_target.hpp"
#include "run_target/glue_states.hpp"
#include "run_target/target_configs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace varnoth::run_target {
namespace {

// Compares exact messages and parsed values from four JSON configuration readers, the AWS region
// parser, the Glue state mapping and the BigQuery engine factory. Most rejections go through one
// helper, which runs a callable and returns the message of the InvalidInput it throws, or "(no
// error)" when nothing is thrown, so a document accepted by mistake shows up as a text mismatch.
// An exception of an unrelated type passes through the helper and fails the calling test. The
// tests share no state, so their order does not matter.
std::string error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const InvalidInput& e) {
        return e.what();
    }
    return "(no error)";
}

// Five rows below expect this one text. Only the JSON value true counts as configured, so "true"
// and 1 do not, and a document that is no object gets the same answer as an object without the
// key.
constexpr const char* kEmrNotConfigured =
    "AWS EMR Serverless RunTarget is not configured (set configured:true and "
    "region/application_id/execution_role_arn/s3_staging_bucket in config_json)";

TEST(TargetConfigs, EachReaderReportsTheFirstProblemOnly) {
    struct Case {
        const char* label;
        // The readers are called for their exception alone. The lambdas drop the returned
        // configuration, which gives all four the same signature whatever they return.
        std::function<void(std::string_view)> reader;
        std::string doc;
        std::string message;
    };
    auto emr = [](std::string_view t) { parse_emr_serverless_config(t); };
    auto dataproc = [](std::string_view t) { parse_dataproc_config(t); };
    auto glue = [](std::string_view t) { parse_glue_config(t); };
    auto bigquery = [](std::string_view t) { parse_bigquery_config(t); };
    // Left open after a trailing comma, so a row appends its last fields and the closing brace.
    // The "no bucket" row adds only the role, which leaves the bucket as the one missing field.
    const std::string emr_ok_head = R"({"configured":true,"region":"eu-west-1","application_id":"app",)";
    // Several documents have more than one problem, which pins the order of the checks: the "empty
    // region" row also lacks an application id, yet only region is named. The readers differ on
    // empty strings: EMR calls an empty region missing, while Glue accepts one and goes on to
    // complain about job_name.
    const Case cases[] = {
        {"configured as string", emr, R"({"configured":"true"})", kEmrNotConfigured},
        {"configured as number", emr, R"({"configured":1})", kEmrNotConfigured},
        {"array", emr, "[]", kEmrNotConfigured},
        {"null", emr, "null", kEmrNotConfigured},
        {"empty object", emr, "{}", kEmrNotConfigured},
        {"empty region", emr, R"({"configured":true,"region":""})", "EMR Serverless config_json missing field region"},
        {"no application id", emr, R"({"configured":true,"region":"r"})",
         "EMR Serverless config_json missing field application_id"},
        {"no bucket", emr, emr_ok_head + R"("execution_role_arn":"arn"})",
         "EMR Serverless config_json missing field s3_staging_bucket"},
        {"dataproc not configured", dataproc, R"({"configured":false,"project_id":"p"})",
         "GCP Dataproc RunTarget is not configured (set configured:true and project_id/region/staging_bucket in "
         "config_json)"},
        {"dataproc region number", dataproc, R"({"configured":true,"project_id":"p","region":5})",
         "Dataproc config_json missing field region"},
        {"glue not configured", glue, "{}",
         "AWS Glue RunTarget is not configured (set configured:true and region/job_name in config_json)"},
        {"glue region missing", glue, R"({"configured":true,"job_name":"j"})",
         "Glue config_json missing string field region"},
        {"glue job name number", glue, R"({"configured":true,"region":"","job_name":3})",
         "Glue config_json missing string field job_name"},
        {"bigquery not configured", bigquery, R"({"configured":null})",
         "GCP BigQuery RunTarget is not configured (set configured:true and project_id/dataset_id in config_json)"},
        {"bigquery empty dataset", bigquery, R"({"configured":true,"project_id":"p","dataset_id":""})",
         "BigQuery config_json missing string field dataset_id"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { c.reader(c.doc); }), c.message) << c.label;
}

TEST(TargetConfigs, SyntaxErrorsNameThePositionButQuoteNothingOfTheDocument) {
    std::string lone_brace = error_of([] { parse_bigquery_config("{"); });
    // Broken JSON must be told apart from a valid document that is merely not configured, hence
    // the second check on the same message.
    EXPECT_NE(lone_brace.find("EOF while parsing an object at line 1 column 1"), std::string::npos) << lone_brace;
    EXPECT_EQ(lone_brace.find("not configured"), std::string::npos);
    // A secret-looking literal the parser stopped inside must not come back in the message.
    std::string leaked = error_of([] { parse_dataproc_config(R"({"service_account_key_json": SECRETKEYMATERIAL})"); });
    // The match stops at the word "column", so the exact column is not pinned here.
    EXPECT_NE(leaked.find("expected value at line 1 column"), std::string::npos) << leaked;
    EXPECT_EQ(leaked.find("SECRET"), std::string::npos) << leaked;
}

TEST(TargetConfigs, OptionalAndAnyStringKeysNeverFailAReader) {
    auto emr = parse_emr_serverless_config(
        R"({"configured":true,"region":"r","application_id":"a","execution_role_arn":"e","s3_staging_bucket":"b",)"
        R"("access_key_id":"","secret_access_key":7,"session_token":"tok","name":" n ","configuration_overrides":[1]})");
    // An empty string and a value of the wrong type both read as absent for these credentials,
    // whereas name keeps its surrounding blanks and the overrides accept JSON of another shape,
    // here an array.
    EXPECT_EQ(emr.access_key_id, std::nullopt);
    EXPECT_EQ(emr.secret_access_key, std::nullopt);
    EXPECT_EQ(emr.session_token, "tok");
    EXPECT_EQ(emr.name, " n ");
    EXPECT_EQ(emr.configuration_overrides, Json::parse("[1]"));

    const std::string dp = R"({"configured":true,"project_id":"p","region":"r","staging_bucket":"s")";
    // The prefix falls back to its default when the key is absent or holds a number, but an
    // explicit empty string is kept. The shared text has no closing brace, so each call supplies
    // its own.
    EXPECT_EQ(parse_dataproc_config(dp + "}").batch_id_prefix, "zolan");
    EXPECT_EQ(parse_dataproc_config(dp + R"(,"batch_id_prefix":""})").batch_id_prefix, "");
    EXPECT_EQ(parse_dataproc_config(dp + R"(,"batch_id_prefix":4})").batch_id_prefix, "zolan");

    // Arguments that are not strings are dropped one by one: "--b" with 2 disappears while "--a"
    // stays, and the reader does not fail.
    auto glue = parse_glue_config(R"({"configured":true,"region":"","job_name":"","arguments":{"--a":"x","--b":2}})");
    EXPECT_EQ(glue.arguments, (std::map<std::string, std::string>{{"--a", "x"}}));

    auto bq = parse_bigquery_config(R"({"configured":true,"project_id":"p","dataset_id":"d","service_account_key_json":9})");
    // Here a value of the wrong type becomes an empty string, not an absent optional as with the
    // EMR credentials.
    EXPECT_EQ(bq.service_account_key_json, "");
}

TEST(GlueStates, RegionNamesAndJobRunStates) {
    // Letter case is ignored and the result is in lower case. A name with the right shape is still
    // refused if it is not a known region, as "us-east-9" shows.
    EXPECT_EQ(region_from_str("EU-WEST-1"), "eu-west-1");
    EXPECT_EQ(error_of([] { region_from_str(""); }), "invalid AWS region string: ");
    EXPECT_EQ(error_of([] { region_from_str("us-east-9"); }), "invalid AWS region string: us-east-9");

    struct Case {
        const char* state;
        const char* error;
        const char* text;
    };
    // An empty state counts as running. FAILED shows the job's own error text if there is one and
    // a fixed text otherwise. State names are case-sensitive, so "running" ends up among the
    // unhandled ones.
    const Case cases[] = {
        {"RUNNING", "", "Running"},   {"STOPPING", "", "Running"},    {"", "", "Running"},
        {"WAITING", "", "Queued"},    {"STARTING", "", "Queued"},     {"SUCCEEDED", "", "Succeeded"},
        {"FAILED", "", "Glue job failed"}, {"FAILED", "OOM", "OOM"},  {"STOPPED", "", "Stopped"},
        {"TIMEOUT", "", "Timeout"},   {"ERROR", "", "Unhandled Glue state: ERROR"},
        {"running", "", "Unhandled Glue state: running"},
    };
    for (const auto& c : cases) EXPECT_EQ(glue_lifecycle_state(c.state, c.error).text(), c.text) << c.state;
}

TEST(BigQueryTarget, EngineFromTheTargetOrTheKeyReadersReason) {
    // The key is two spaces. A blank key does not stop the engine from being built.
    BigQueryTargetConfig config{"proj", "sales", "  "};
    EXPECT_EQ(bigquery::engine(config)->dataset_id(), "sales");
    // This is valid JSON but not a complete key, so the failure comes from reading the key's
    // content and must surface while the engine is being built.
    config.service_account_key_json = R"({"type":"service_account"})";
    try {
        bigquery::engine(config);
        ADD_FAILURE() << "built";
    } catch (const Error& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the key reader's own reason open.
        EXPECT_EQ(std::string(e.what()).rfind("BigQuery client init failed: Bad service account key: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace varnoth::run_target
