/*
 * Checks the rules for single nodes in a pipeline config, such as which fields a kind, a table
 * format or an output kind requires. The helper outcome_of turns a call of
 * validate_pipeline_config into one string, whether it returns warnings or throws. One table can
 * therefore hold accepted, warned and refused configs side by side.
 */
#include "pipeline/spec_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace varnoth::pipeline {
namespace {

// The error, or the warnings joined by " | " ("" for none).
std::string outcome_of(const std::string& nodes) {
    // nodes is JSON text placed as the value of "nodes", so a case can also pass something that is
    // not an array.
    try {
        std::string joined;
        for (const auto& w : validate_pipeline_config(Json::parse("{\"nodes\": " + nodes + "}")))
            joined += (joined.empty() ? "" : " | ") + w;
        return joined;
    } catch (const InvalidInput& e) {
        // The prefix keeps a thrown message distinct from a returned warning, even if the wording
        // were the same.
        return std::string("ERROR ") + e.what();
    }
}

TEST(SpecConfig, NodeRequirementsWarningsAndFirstError) {
    // The text starts with a colon because the cases put "node p" in front of it. The dash is part
    // of the message, so it has to match exactly.
    const std::string result_warning =
        ": python body does not appear to assign `result` \u2014 the compiled script will fail to register the output "
        "as a temp view";
    const std::string stop_warning =
        ": python body calls spark.stop() which will terminate the session for all downstream steps \u2014 remove it";
    const struct {
        const char* label;
        std::string nodes;
        std::string outcome;
    } cases[] = {
        {"nodes not an array", "{}", "ERROR pipeline config missing nodes[]"},
        {"empty", "[]", ""},
        {"sql without body", "[{\"id\": \"a\"}]", "ERROR node a (index 0) kind=sql requires non-empty sql"},
        {"unnamed node", "[{\"id\": \"x\", \"sql\": \"s\"}, {\"id\": \" \", \"kind\": \"SQL\"}]",
         "ERROR node unknown (index 1) kind=sql requires non-empty sql"},
        {"python without result", "[{\"id\": \"p\", \"kind\": \" Python \", \"python\": \"df = spark.table('t')\"}]",
         "node p" + result_warning},
        {"python stops spark", "[{\"id\": \"p\", \"kind\": \"python\", \"python\": \"result = 1\\nspark.stop()\"}]",
         "node p" + stop_warning},
        {"Result is not result", "[{\"id\": \"p\", \"kind\": \"python\", \"python\": \"Result = 1\"}]",
         "node p" + result_warning},
        {"blank python", "[{\"id\": \"p\", \"kind\": \"python\", \"python\": \"   \"}]",
         "ERROR node p (index 0) kind=python requires non-empty python field"},
        {"dq and unknown kinds", "[{\"id\": \"q\", \"kind\": \"dq\"}, {\"id\": \"z\", \"kind\": \"whatever\"}]", ""},
        {"curated without sink",
         "[{\"id\": \"c\", \"kind\": \"noop\", \"output_kind\": \" Curated_Table \", \"sink_uri\": \"  \"}]",
         "ERROR node c output_kind=curated_table requires sink_uri"},
        {"iceberg on S3 without curated",
         "[{\"id\": \"i\", \"kind\": \"noop\", \"table_format\": \"ICEBERG\", \"sink_uri\": \"S3://b/t\"}]",
         "node i uses iceberg format without output_kind=curated_table; writes may be ignored"},
        {"iceberg on a local path",
         "[{\"id\": \"i\", \"kind\": \"noop\", \"table_format\": \"iceberg\", \"sink_uri\": \"/tmp/t\"}]",
         "ERROR node i iceberg sink_uri must be object-store URI (s3://, gs://, abfs://)"},
        {"iceberg abfss curated",
         "[{\"id\": \"i\", \"kind\": \"noop\", \"table_format\": \"iceberg\", \"sink_uri\": \"abfss://c@a/t\","
         " \"output_kind\": \"curated_table\"}]",
         ""},
        {"iceberg without sink", "[{\"id\": \"i\", \"kind\": \"noop\", \"table_format\": \"iceberg\"}]",
         "ERROR node i table_format=iceberg requires sink_uri"},
        {"parquet format", "[{\"id\": \"f\", \"kind\": \"noop\", \"table_format\": \" Parquet \"}]",
         "ERROR node f uses unsupported table_format 'parquet' (supported: iceberg, delta, raw, native)"},
        {"formats lower-cased beyond ASCII", "[{\"id\": \"f\", \"kind\": \"noop\", \"table_format\": \"\u00c9T\u00c9\"}]",
         "ERROR node f uses unsupported table_format '\u00e9t\u00e9' (supported: iceberg, delta, raw, native)"},
        {"scd by template", "[{\"id\": \"s\", \"kind\": \"scd\", \"scd_template_id\": \"t\"}]", ""},
        {"scd by sql", "[{\"id\": \"s\", \"kind\": \"scd\", \"sql\": \"merge\"}]", ""},
        {"scd with neither", "[{\"id\": \"s\", \"kind\": \"scd\"}]",
         "ERROR node s kind=scd requires either scd_template_id or sql"},
        {"first error drops earlier warnings",
         "[{\"id\": \"p\", \"kind\": \"python\", \"python\": \"x\"}, {\"id\": \"s\", \"kind\": \"scd\"}]",
         "ERROR node s kind=scd requires either scd_template_id or sql"},
    };
    // Comparing the whole string also catches an extra warning, not just a missing one.
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.nodes), c.outcome) << c.label;
}

}  // namespace
}  // namespace varnoth::pipeline
