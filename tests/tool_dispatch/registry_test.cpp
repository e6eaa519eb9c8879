// The built-in catalogue and what the executor checks with it.
#include "tool_dispatch/query_tools.hpp"
#include "tool_dispatch/tool_registry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace varnoth {
namespace {

// Pins the whole catalogue by its totals, so adding, removing or retiering a tool has to change
// the numbers here as well. The four tier counts add up to the size: 7 + 5 + 6 + 43 = 61.
TEST(ToolRegistry, CountsOrderAndForms) {
    const auto& tools = tool_registry();
    ASSERT_EQ(tools.size(), 61u);
    EXPECT_EQ(tools.front().name, "context.assemble");
    EXPECT_EQ(tools.back().name, "dq_gate.validate");
    std::map<std::string, int> tiers;
    int approval = 0, cancel = 0;
    for (const auto& t : tools) {
        ++tiers[t.risk_tier];
        approval += t.approval_default;
        cancel += t.cancel_support;
    }
    EXPECT_EQ(tiers, (std::map<std::string, int>{{"execute_compute", 7}, {"propose", 5}, {"publish", 6}, {"read", 43}}));
    EXPECT_EQ(approval, 17);
    EXPECT_EQ(cancel, 6);
    EXPECT_EQ(tools.front().input_schema_json,
              R"({"type":"object","required":["schema_json"],"properties":{"schema_json":{"type":"string"},"goal":{"type":"string"},"rag_query":{"type":"string"},"rag_top_k":{"type":"integer","minimum":1,"maximum":32}}})");
    // Keys are collected in iteration order, so the comparison pins their order as well as their
    // names. An object type that sorted its keys would put approval_default first and fail.
    std::vector<std::string> keys;
    const Json first = tools.front().to_json();
    for (const auto& [k, _] : first.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "contract_version", "description", "input_schema_json",
                                              "output_schema_json", "approval_default", "risk_tier", "cancel_support"}));
    // Missing from the catalogue is not the same as unknown to validation: the next test accepts
    // an arbitrary object as this name's output, while "no.such" is rejected.
    EXPECT_EQ(find_agent_tool("director.synthesize"), nullptr);
}

TEST(ToolRegistry, OutputChecks) {
    struct Case {
        const char* tool;
        const char* output;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"execute_query", R"({"columns":[],"rows":[],"row_count":0})", ""},
        {"execute_query", R"({"columns":[],"rows":[]})", "/: Missing required property 'row_count'."},
        {"execute_query", R"({"columns":[],"rows":[],"row_count":1.5})", "/row_count: Value type not permitted by 'type' constraint."},
        {"metric.compute", R"({"metric_id":"m","label":"registered"})", ""},
        {"layout.snapshot", R"({"found":true,"proposalId":null,"dashboardId":null})", ""},
        {"context.retrieve_documents", R"([{"id":1}])", ""},
        {"director.synthesize", R"({"anything":1})", ""},
        {"no.such", "{}", "unknown tool for validation: no.such"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // Starts empty in each round, so a call that does not throw leaves "" and matches the rows
        // marked as accepted.
        std::string error;
        try {
            validate_or_bounded_repair(c.tool, Json::parse(c.output), 2);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
    }
}

// Outer blanks and trailing semicolons go before the limit is added. In "SELECT 1 ;;" both
// semicolons are dropped but the blank before them stays, hence the two spaces in the result. An
// existing limit is recognised in lower case and keeps its own number, 5 rather than 500.
TEST(QueryTools, AppendLimitIfMissing) {
    EXPECT_EQ(append_limit_if_missing("SELECT * FROM t;", 500), "SELECT * FROM t LIMIT 500");
    EXPECT_EQ(append_limit_if_missing("  select * from t limit 5  ", 500), "select * from t limit 5");
    EXPECT_EQ(append_limit_if_missing("SELECT 1 ;;", 500), "SELECT 1  LIMIT 500");
    EXPECT_EQ(append_limit_if_missing("SELECT 1\nLIMIT 3", 500), "SELECT 1\nLIMIT 3 LIMIT 500");
}

}  // namespace
}  // namespace varnoth
