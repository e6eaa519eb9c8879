// Rules as the rule editors write them ({"scope", "expectations"}), saved through the rule command
// and run by a run's gate on the embedded engine: each kind keeps clean rows and catches the
// planted ones; what the store keeps, and the refusals.
#include "suggestion_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth {
namespace {

using testing::SessionRuntime;

class AuthoredRules : public ::testing::Test {
protected:
    void SetUp() override {
        testing::serve_items(rt, folder.path());
    }

    Json save(const std::string& id, const Json& expectations) { return testing::save_editor_rule(rt, id, expectations); }

    testing::TempDir folder;
    SessionRuntime rt;
};

TEST_F(AuthoredRules, EachKindPassesCleanRowsAndFailsPlantedOnes) {
    testing::save_editor_rules_of_each_kind(rt);
    const auto clean = testing::evaluate_rules(rt, "clean", "SELECT *, CAST(CURRENT_TIMESTAMP AS TIMESTAMP) AS seen FROM items");
    const auto bad = testing::evaluate_rules(
        rt, "bad", "SELECT *, CAST(CURRENT_TIMESTAMP AS TIMESTAMP) - INTERVAL 2 HOUR AS seen FROM items_bad");
    EXPECT_EQ(clean.size(), testing::kEditorRulesOfEachKind);
    EXPECT_EQ(bad.size(), testing::kEditorRulesOfEachKind);
    for (const auto& [rule, passed] : clean) EXPECT_EQ(passed, 1) << rule;
    for (const auto& [rule, passed] : bad) EXPECT_EQ(passed, 0) << rule;
}

TEST_F(AuthoredRules, StoresTheChecksOrOneAssertion) {
    const Json checks = Json::parse(save("c", {{{"id", "n"}, {"expectation", " Not_Null "}, {"column", " id "}},
                                               {{"id", "r"}, {"expectation", "row_count_min"}, {"min", 2.2}, {"max", 9.9}}})["rule_json"].get<std::string>());
    EXPECT_EQ(checks, Json::parse(R"({"version": 1, "mode": "checks", "checks": [
        {"id": "n", "expectation": "not_null", "column": "id", "min_value": null, "max_value": null},
        {"id": "r", "expectation": "row_count_min", "column": null, "min_value": 3, "max_value": 9}]})"));

    // A lone custom SQL is the assertion as typed, so reading it back and saving again keeps it.
    const std::string sql = "SELECT * FROM {{data_sql}} AS d WHERE amount < 0";
    const Json stored = Json::parse(save("s", {{{"id", "x"}, {"expectation", "sql"}, {"sql", sql}}})["rule_json"].get<std::string>());
    EXPECT_EQ(stored, (Json{{"version", 1}, {"mode", "sql_assertion"}, {"assertion_sql", sql}}));

    // The store's own forms go through untouched.
    const Json bare = rt.ok("upsert_dq_rule", {{"ruleId", "b"}, {"name", "b"}, {"ruleJson", "{\"assertion_sql\": \"SELECT 1\", \"expectations\": []}"}});
    EXPECT_EQ(Json::parse(bare["rule_json"].get<std::string>())["assertion_sql"], "SELECT 1");
}

TEST_F(AuthoredRules, RefusalsNameTheExpectationAndStoreNothing) {
    struct Case {
        Json expectations;
        const char* message;
    };
    const Case cases[] = {
        {Json::array(), "DQ JSON must include checks[] or assertion_sql"},
        {{{{"expectation", "not_null"}}}, "expectations[0] expectation not_null requires column"},
        {{{{"expectation", "row_count_min"}}, {{"expectation", " Unique "}, {"column", "  "}}},
         "expectations[1] expectation unique requires column"},
        {{{{"expectation", "unique"}, {"column", "id"}}, {{"expectation", "between"}, {"column", " "}, {"min", 1}}},
         "expectations[1] expectation between requires column"},
        {{{{"expectation", "sometimes"}, {"column", "id"}}}, "Unsupported DQ expectation: sometimes"},
        {{{{"column", "id"}}}, "expectations[0] requires expectation"},
        {{{{"expectation", "accepted_values"}, {"column", "id"}, {"values", Json::array()}}}, "expectations[0] has no `values`"},
        {{{{"expectation", "regex"}, {"column", "id"}}, {{"expectation", "sql"}}}, "expectations[0] has no `pattern`"},
        {{{{"expectation", "sql"}, {"sql", "  "}}}, "expectations[0] has no `sql`"},
        {{{{"expectation", "unique"}, {"column", "id"}}, {{"expectation", "sql"}}}, "expectations[1] has no `sql`"},
        // A bound that is no number would leave the check passing whatever the count, as a check
        // or inside an assertion.
        {{{{"expectation", "row_count_max"}, {"max", "5"}}}, "expectations[0] needs a number as max, not \"5\""},
        {{{{"expectation", "row_count_min"}, {"min", true}}, {{"expectation", "regex"}, {"column", "id"}, {"pattern", "x"}}},
         "expectations[0] needs a number as min, not true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt.error("upsert_dq_rule", {{"ruleId", "r"}, {"name", "r"}, {"ruleJson", testing::editor_rule(c.expectations)}}), c.message)
            << c.expectations.dump();
    EXPECT_TRUE(rt.ok("list_dq_rules").empty());
}

}  // namespace
}  // namespace varnoth
