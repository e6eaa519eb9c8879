// The data-quality gate of local runs when two pipelines over different tables share the rule
// store: rules keep no scope, so each run also tests the other pipeline's rule, whose column its
// data lacks. That rule is refused for the run (one warning), and the run's own rule still blocks.
#include "folder_run_fixture.hpp"

#include "memory/dq_rule_store.hpp"

namespace varnoth::testing {
namespace {

class DqGate : public FolderRunTest {
protected:
    // A rule as the rule editors write it, saved with severity block.
    void block_rule(const std::string& id, const Json& expectation) {
        ok("upsert_dq_rule", {{"ruleId", id},
                              {"name", id},
                              {"severity", "block"},
                              {"ruleJson", Json{{"scope", "global"}, {"expectations", {expectation}}}.dump()}});
    }
    void pipeline(const std::string& id, const std::string& table) {
        save(id, spec_of(Json::array({{{"id", "data"}, {"kind", "sql"}, {"sql", "SELECT * FROM " + table}}})));
    }
    std::vector<std::string> report_rules(const std::string& run_id) {
        std::vector<std::string> out;
        for (const auto& r : memory::list_dq_run_reports(*kb_, run_id)) out.push_back(r.rule_id);
        return out;
    }
    std::vector<memory::PipelineRunLogRow> warnings(const std::string& run_id) {
        std::vector<memory::PipelineRunLogRow> out;
        for (auto& line : memory::list_pipeline_run_logs(*kb_, run_id, 2000))
            if (line.level == "warn") out.push_back(std::move(line));
        return out;
    }
};

TEST_F(DqGate, EachRunIsBlockedByItsOwnRuleAndTheOtherTablesRuleIsRefusedAlone) {
    pipeline("people", "customers");
    pipeline("sales", "orders");
    // Oslo twice among the customers; one order below 10.
    block_rule("city_unique", {{"expectation", "unique"}, {"column", "city"}});
    block_rule("amount_at_least_10", {{"expectation", "between"}, {"column", "amount"}, {"min", 10}});

    struct Case {
        const char* pipeline;
        const char* own;
        const char* other;
    };
    for (const Case c : {Case{"people", "city_unique", "amount_at_least_10"}, Case{"sales", "amount_at_least_10", "city_unique"}}) {
        SCOPED_TRACE(c.pipeline);
        const Json outcome = submit(c.pipeline);
        const std::string run_id = outcome["run_id"];
        EXPECT_EQ(outcome["status"], "blocked");
        EXPECT_EQ(status_of(run_id), "blocked");
        EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs WHERE run_id = '" + run_id + "' AND blocked_by_rule_ids = '" +
                        Json::array({c.own}).dump() + "'"),
                  1);
        EXPECT_EQ(report_rules(run_id), std::vector<std::string>{c.own});

        const auto warned = warnings(run_id);
        ASSERT_EQ(warned.size(), 1u);
        const std::string prefix = std::string("DQ evaluation failed (non-fatal): ") + c.other + ": ";
        EXPECT_TRUE(warned[0].message.starts_with(prefix)) << warned[0].message;
        const Json detail = Json::parse(warned[0].detail_json);
        EXPECT_EQ(detail["rule_id"], c.other);
        EXPECT_EQ(prefix + detail["error"].get<std::string>(), warned[0].message);
        const auto lines = messages(run_id);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("DQ gate blocked publish — 1 rule(s) with severity=block failed: ") + c.own),
                  lines.end());
    }
}

// Two rules that once switched the gate off whole, so the run's own failing rule blocked nothing:
// a stored text that does not read (as a sync pull can bring) and a report past the store's limit.
TEST_F(DqGate, AnUnreadableRuleOrAnOversizedReportLeavesTheGateOn) {
    pipeline("people", "customers");
    kb_->acquire()->execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity) VALUES ('pulled', 'pulled', 'not json', 'block')");
    block_rule("city_unique", {{"expectation", "unique"}, {"column", "city"}});
    Json outcome = submit("people");
    std::string run_id = outcome["run_id"];
    EXPECT_EQ(outcome["status"], "blocked");
    EXPECT_EQ(report_rules(run_id), std::vector<std::string>{"city_unique"});
    auto warned = warnings(run_id);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(Json::parse(warned[0].detail_json)["rule_id"], "pulled");

    // An assertion whose first row alone is past the limit: stored without it, and it blocks.
    kb_->acquire()->execute("DELETE FROM dq_rules");
    ok("upsert_dq_rule", {{"ruleId", "huge"},
                          {"name", "huge"},
                          {"severity", "block"},
                          {"ruleJson", Json{{"mode", "sql_assertion"},
                                            {"assertion_sql", "select repeat('x', 300000) from {{data_sql}} d limit 1"}}
                                           .dump()}});
    outcome = submit("people");
    run_id = outcome["run_id"];
    EXPECT_EQ(outcome["status"], "blocked");
    EXPECT_TRUE(warnings(run_id).empty());
    const auto reports = memory::list_dq_run_reports(*kb_, run_id);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Json::parse(reports[0].details_json)["checks"][0]["omitted_for_size"], true);
}

}  // namespace
}  // namespace varnoth::testing
