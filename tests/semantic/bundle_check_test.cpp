// The version-2 profile check of a semantic bundle, through its command.
#include "workspace_docs/docs_fixture.hpp"

namespace varnoth::testing {
namespace {

using BundleCheckTest = DocsTest;

TEST_F(BundleCheckTest, ReportsIssuesInOrderAndTheVersion) {
    const std::string v1 = "bundle.version should be >= 2 for v2 validation profile";
    const std::string none = "bundle should include metrics[] or entities[]";
    struct Case {
        const char* bundle;
        // Only an integer of at least 2 passes as version; "2", 2.0 and -3 are reported and
        // answered as 1. A null entities key is enough, but metrics must be an array.
        std::vector<std::string> issues;
        Json version;
    } cases[] = {
        {"{}", {v1, none}, 1},
        {R"({"version":2,"metrics":[]})", {}, 2},
        {R"({"version":7,"entities":null})", {}, 7},
        {R"({"version":"2","metrics":[]})", {v1}, 1},
        {R"({"version":2.0,"metrics":[]})", {v1}, 1},
        {R"({"version":-3,"metrics":[]})", {v1}, 1},
        {R"({"version":1,"metrics":[]})", {v1}, 1},
        {R"({"version":2,"metrics":{}})", {none}, 2},
        {"[1,2]", {v1, none}, 1},
        {R"j({"version":2,"metrics":[5,{"expressionSql":"sum(x)","metricId":"m"},{"expression_sql":" ","id":"i"},)j"
         R"j({"expression_sql":null,"expressionSql":"x","metric_id":"\t","id":"fallback"}]})j",
         {"metrics[0] must be object", "metrics[2] missing expression_sql", "metrics[3] missing expression_sql",
          "metrics[3] missing metric id"},
         2},
    };
    // In the long case the first key present wins, even when unusable: a null expression_sql hides
    // expressionSql, and a blank metric_id hides id. The camelCase metric passes.
    for (const Case& c : cases) {
        const Json report = ok("validate_semantic_layer_bundle_v2", {{"bundleJson", c.bundle}});
        // Comparing the dumped text also fixes the order of issues and tells 2 from 2.0.
        EXPECT_EQ(report.dump(), Json({{"ok", c.issues.empty()}, {"issues", c.issues}, {"version", c.version}}).dump())
            << c.bundle;
    }
    // Only the prefix is fixed; the parser's own wording follows it.
    EXPECT_TRUE(error("validate_semantic_layer_bundle_v2", {{"bundleJson", "{not json"}})
                    .starts_with("invalid bundle json: "));
}

}  // namespace
}  // namespace varnoth::testing
