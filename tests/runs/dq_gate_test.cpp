// The data-quality gate of local runs when two pipelines over different tables share the rule
// store: rules keep no scope, so each run also tests the other pipeline's rule, whose column its
// data lacks. That rule is refused for the run (one warning), and the run's own rule still blocks.
#include "folder_run_fixture.hpp"

#include "memory/dq_rule_store.hpp"
#include "sessions/fake_engine.hpp"

#include <fstream>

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
    std::vector<memory::PipelineRunLogRow> lines_at(const std::string& run_id, const std::string& level) {
        std::vector<memory::PipelineRunLogRow> out;
        for (auto& line : memory::list_pipeline_run_logs(*kb_, run_id, 2000))
            if (line.level == level) out.push_back(std::move(line));
        return out;
    }
    std::vector<memory::PipelineRunLogRow> warnings(const std::string& run_id) { return lines_at(run_id, "warn"); }
    // The error lines naming `rule_id` in their detail.
    std::vector<memory::PipelineRunLogRow> errors_for(const std::string& run_id, const std::string& rule_id) {
        std::vector<memory::PipelineRunLogRow> out;
        for (auto& line : lines_at(run_id, "error")) {
            const Json detail = Json::parse(line.detail_json);
            if (detail.value("rule_id", "") == rule_id) out.push_back(std::move(line));
        }
        return out;
    }
    std::string blocked_ids(const std::string& run_id) {
        return kb_->acquire()->query_text("SELECT coalesce(blocked_by_rule_ids, '') FROM pipeline_runs WHERE run_id = ?1",
                                          {run_id})
            .value_or("");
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
// The unreadable block rule cannot be tested, so it blocks too.
TEST_F(DqGate, AnUnreadableRuleOrAnOversizedReportLeavesTheGateOn) {
    pipeline("people", "customers");
    kb_->acquire()->execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity) VALUES ('pulled', 'pulled', 'not json', 'block')");
    block_rule("city_unique", {{"expectation", "unique"}, {"column", "city"}});
    Json outcome = submit("people");
    std::string run_id = outcome["run_id"];
    EXPECT_EQ(outcome["status"], "blocked");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs WHERE run_id = '" + run_id +
                    "' AND blocked_by_rule_ids = '[\"city_unique\",\"pulled\"]'"),
              1);
    auto reported = report_rules(run_id);
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"city_unique", "pulled"}));
    EXPECT_TRUE(warnings(run_id).empty());
    EXPECT_EQ(errors_for(run_id, "pulled").size(), 1u);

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

// A gate that cannot store a report, or ends before its last rule, still blocks by the failing
// block rules it found: a report past the store's limit once every sample is gone is stored with
// its name and check list cut, and a database error on an insert ends the evaluation without
// switching the gate off.
TEST_F(DqGate, ARunStaysBlockedWhenAReportDoesNotFitOrCannotBeStored) {
    pipeline("people", "customers");
    struct Rule {
        std::string id, name, severity, rule_json;
    };
    const Rule failing{"city_unique", "city_unique", "block",
                       Json{{"checks", {{{"expectation", "unique"}, {"column", "city"}}}}}.dump()};
    const Rule long_name{"long_name", std::string(300000, 'n'), "warning", "select true"};
    // A table of 1,100 columns with 240-character names: its names alone are past the limit.
    {
        std::ofstream wide(data() / "wide.csv");
        for (int i = 0; i < 1100; ++i) wide << (i ? "," : "") << std::string(236, 'c') << 1000 + i;
        wide << "\n";
        for (int i = 0; i < 1100; ++i) wide << (i ? ",0" : "0");
        wide << "\n";
    }
    auto engine = std::make_shared<LocalFileEngine>(data());
    engine->discover_and_load_files();
    runtime_->app->active_engine->set(engine);
    const Rule wide_columns{"wide_columns", "wide_columns", "warning", "select * from wide"};
    const Rule later{"later", "later", "warning", "select true"};
    Rule shouting = failing;
    shouting.severity = "BLOCK";
    struct Case {
        const char* label;
        std::vector<Rule> rules;  // in the order they are tested
        const char* refused_insert = "";  // the rule whose report the database refuses
        const char* cut = "";             // the rule whose report is stored cut
        bool untested = false;            // the failing block rule comes after the refused insert
    };
    const std::vector<Case> cases = {
        {"a 300,000-character name on a passing rule", {long_name, failing}, "", "long_name"},
        {"result column names past 256 KiB", {wide_columns, failing}, "", "wide_columns"},
        {"the failing block rule first", {failing, long_name}, "", "long_name"},
        {"a database error on a later insert", {failing, later}, "later"},
        {"a database error on the failing rule's own insert", {later, failing}, "city_unique"},
        {"a block rule whose severity is written in capitals", {shouting}},
        // The evaluation ends before the block rule: untested, it blocks all the same.
        {"a database error before the block rule is reached", {later, failing}, "later", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            auto conn = kb_->acquire();
            conn->execute("DELETE FROM dq_rules");
            conn->execute("DROP TRIGGER IF EXISTS refuse_report");
            for (size_t i = 0; i < c.rules.size(); ++i) {
                const Rule& r = c.rules[i];
                ok("upsert_dq_rule", {{"ruleId", r.id}, {"name", r.name}, {"severity", r.severity}, {"ruleJson", r.rule_json}});
                conn->execute("UPDATE dq_rules SET updated_at = ?1 WHERE rule_id = ?2",
                              {"2030-01-01 00:00:" + std::to_string(50 - i), r.id});  // newest is tested first
            }
            if (*c.refused_insert)
                conn->execute(std::string("CREATE TRIGGER refuse_report BEFORE INSERT ON dq_run_reports WHEN NEW.rule_id = '") +
                              c.refused_insert + "' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        }

        const Json outcome = submit("people");
        const std::string run_id = outcome["run_id"];
        EXPECT_EQ(outcome["status"], "blocked");
        EXPECT_EQ(status_of(run_id), "blocked");
        EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs WHERE run_id = '" + run_id +
                        "' AND blocked_by_rule_ids = '[\"city_unique\"]'"),
                  1);
        const auto warned = warnings(run_id);
        if (c.untested) {
            EXPECT_TRUE(warned.empty());
            const auto lines = messages(run_id);
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "DQ evaluation ended before 1 rule(s) with severity=block were tested (city_unique): "
                                "disk I/O error"),
                      lines.end())
                << Json(lines).dump();
            EXPECT_TRUE(report_rules(run_id).empty());
        } else if (*c.refused_insert) {
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_EQ(warned[0].message, "DQ evaluation failed (non-fatal): disk I/O error");
        } else {
            EXPECT_TRUE(warned.empty()) << warned[0].message;
        }
        for (const auto& report : memory::list_dq_run_reports(*kb_, run_id)) {
            const Json details = Json::parse(report.details_json);
            EXPECT_EQ(details.contains("cut_for_size"), report.rule_id == c.cut) << report.rule_id;
            if (report.rule_id != c.cut) continue;
            EXPECT_EQ(report.passed, 1);
            EXPECT_LE(details["rule_name"].get<std::string>().size(), 1024u);
            EXPECT_EQ(details["cut_for_size"]["rule_name"], report.rule_id == "long_name");
            EXPECT_EQ(details["checks"].empty(), report.rule_id == "wide_columns");
            EXPECT_EQ(details["block_enforced"], false);
        }
    }
}

// A block rule whose own test ends on an engine error has not passed: the run stays blocked by
// it, with the error in its report. A rule that does not apply to this pipeline's data (the
// binder names a column or table the data lacks) blocks nothing, as before; an error quoting such
// words inside a value does not pass for one.
TEST_F(DqGate, ABlockRuleWhoseTestEndsOnAnEngineErrorBlocksAndOneThatDoesNotApplyDoesNot) {
    struct Case {
        const char* label;
        std::string error;  // what the engine answers the rule's test
        bool blocks;
    };
    const std::vector<Case> cases = {
        {"a time-out", "ERROR:  canceling statement due to statement timeout", true},
        {"a dropped connection", "server closed the connection unexpectedly", true},
        {"a conversion error", "Conversion Error: Could not convert string 'x' to INT32", true},
        {"a value quoting the binder's words",
         "Conversion Error: Could not convert string 'Binder Error: Referenced column \"v\" not found in FROM clause!' to INT32",
         true},
        {"DuckDB's binder: no such column", "Binder Error: Referenced column \"v\" not found in FROM clause!\nCandidate bindings: \"id\"",
         false},
        {"DuckDB's catalog: no such table", "Catalog Error: Table with name flights does not exist!", false},
        {"PostgreSQL: no such column", "ERROR:  column \"v\" does not exist\nLINE 1: ...", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kb_->acquire()->execute("DELETE FROM dq_rules");
        auto engine = std::make_shared<FakeEngine>("fake", [&](std::string_view sql, const CancelToken&) -> QueryResult {
            if (sql.find("pipeline_data") != std::string_view::npos) throw Error(c.error);
            return QueryResult::make({"id", "v"}, {{Json(1), Json("1")}});
        });
        runtime_->app->active_engine->set(engine);
        block_rule("v_present", {{"expectation", "not_null"}, {"column", "v"}});
        ok("upsert_dq_rule", {{"ruleId", "v_warned"},
                              {"name", "v_warned"},
                              {"severity", "warning"},
                              {"ruleJson", Json{{"checks", {{{"expectation", "unique"}, {"column", "v"}}}}}.dump()}});
        pipeline("fake_data", "t");

        const Json outcome = submit("fake_data");
        const std::string run_id = outcome["run_id"];
        EXPECT_EQ(outcome["status"], c.blocks ? "blocked" : "succeeded");
        EXPECT_EQ(status_of(run_id), c.blocks ? "blocked" : "succeeded");
        EXPECT_EQ(blocked_ids(run_id), c.blocks ? "[\"v_present\"]" : "");
        const auto reports = memory::list_dq_run_reports(*kb_, run_id);
        if (!c.blocks) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(warnings(run_id).size(), 2u) << "one warning for each rule";
            continue;
        }
        ASSERT_EQ(reports.size(), 2u);
        for (const auto& report : reports) {
            const Json details = Json::parse(report.details_json);
            EXPECT_EQ(report.passed, 0) << report.rule_id;
            EXPECT_EQ(details["error"], c.error) << report.rule_id;
            EXPECT_EQ(details["block_enforced"], report.rule_id == "v_present") << "a warning blocks nothing";
            EXPECT_EQ(errors_for(run_id, report.rule_id).size(), 1u) << report.rule_id;
        }
        EXPECT_TRUE(warnings(run_id).empty());
    }
}

// As a new user meets it: a local run over a CSV of 50 rows whose block rule casts a column, one
// of whose values does not convert. The cast fails at run time, so the rule is not known to
// pass and the run is blocked, not succeeded.
TEST_F(DqGate, ALocalRunWhoseBlockRuleMeetsAValueThatDoesNotConvertIsBlocked) {
    {
        std::ofstream csv(data() / "readings.csv");
        csv << "id,v\n";
        for (int i = 0; i < 50; ++i) csv << i << "," << (i == 37 ? std::string("n/a") : std::to_string(i * 3)) << "\n";
    }
    auto engine = std::make_shared<LocalFileEngine>(data());
    engine->discover_and_load_files();
    runtime_->app->active_engine->set(engine);
    pipeline("readings", "readings");
    ok("upsert_dq_rule", {{"ruleId", "v_not_negative"},
                          {"name", "v not negative"},
                          {"severity", "block"},
                          {"ruleJson", "SELECT * FROM {{data_sql}} d WHERE CAST(d.v AS INTEGER) < 0"}});

    const Json outcome = submit("readings");
    const std::string run_id = outcome["run_id"];
    EXPECT_EQ(outcome["status"], "blocked") << Json(messages(run_id)).dump();
    EXPECT_EQ(blocked_ids(run_id), "[\"v_not_negative\"]");
    const auto reports = memory::list_dq_run_reports(*kb_, run_id);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].passed, 0);
    const std::string error = Json::parse(reports[0].details_json)["error"];
    EXPECT_TRUE(error.starts_with("Conversion Error:")) << error;
    EXPECT_NE(error.find("n/a"), std::string::npos) << error;
    const auto lines = messages(run_id);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DQ gate blocked publish — 1 rule(s) with severity=block failed: v_not_negative"),
              lines.end());

    // With the value mended, the same rule passes and the run succeeds.
    {
        std::ofstream csv(data() / "readings.csv");
        csv << "id,v\n";
        for (int i = 0; i < 50; ++i) csv << i << "," << i * 3 << "\n";
    }
    EXPECT_EQ(submit("readings")["status"], "succeeded");
}

// Rules that cannot even be listed are not known to pass: the run is blocked, naming none.
TEST_F(DqGate, ARunWhoseRulesCannotBeReadIsBlocked) {
    pipeline("people", "customers");
    block_rule("city_unique", {{"expectation", "unique"}, {"column", "city"}});
    kb_->acquire()->execute("ALTER TABLE dq_rules RENAME TO dq_rules_away");
    const Json outcome = submit("people");
    kb_->acquire()->execute("ALTER TABLE dq_rules_away RENAME TO dq_rules");
    const std::string run_id = outcome["run_id"];
    EXPECT_EQ(outcome["status"], "blocked");
    EXPECT_EQ(blocked_ids(run_id), "");
    const auto lines = messages(run_id);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("DQ gate could not read the rules, so the run is blocked: ");
    })) << Json(lines).dump();
}

}  // namespace
}  // namespace varnoth::testing
