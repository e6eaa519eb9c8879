// Data-quality rules through the dispatcher, and their evaluation on the embedded engine over a
// fixture folder and on PostgreSQL when the test environment starts one.
#include "support/bounded_child.hpp"
#include "support/error_of.hpp"
#include "support/kb_command_test.hpp"

#include "memory/temp_dir.hpp"
#include "pipeline/dq_evaluation.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/pg_test_server.hpp"
#include "query_engine/postgres_engine.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

namespace varnoth::testing {
namespace {

// Rules are written straight into the table, so a test can store texts that the upsert command
// would refuse, then evaluated against a query and read back from the stored reports.
class DqTest : public KbCommandTest {
protected:
    // Replaces every rule by these (id, stored text, severity), written in this order, newest last.
    void rules(const std::vector<std::tuple<std::string, std::string, std::string>>& list) {
        // Starting from an empty table means a second call within one test leaves no rule of the
        // first behind.
        auto conn = kb_->acquire();
        conn->execute("DELETE FROM dq_rules");
        int second = 0;
        // The counter becomes the last digit of updated_at, so a list may hold at most ten rules
        // before the timestamps stop sorting in list order. Evaluation goes from newest to oldest,
        // which is why the expected lists below run in the reverse order of the rules given here.
        for (const auto& [id, given, severity] : list) {
            // Bare assertions are stored as the normaliser writes them; other texts as given.
            const std::string text = given.starts_with("select") || given.starts_with("with")
                                         ? Json{{"version", 1}, {"mode", "sql_assertion"}, {"assertion_sql", given}}.dump()
                                         : given;
            conn->execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity, updated_at) "
                          "VALUES (?1, ?1, ?2, ?3, ?4)",
                          {id, text, severity, "2030-01-01 00:00:0" + std::to_string(second++)});
        }
    }
    // The reports of the run by rule id: [passed, block_enforced, violation total, sample total, details].
    std::map<std::string, Json> reports(const std::string& run) {
        // Each value is an array read by position: for example r["n3"][2] is the violation total
        // of rule n3 and r["n3"][4] its parsed details.
        std::map<std::string, Json> out;
        auto conn = kb_->acquire();
        auto rows = conn->query("SELECT rule_id, passed, block_enforced, violation_count_total, "
                                "quarantine_sample_count, details_json FROM dq_run_reports WHERE run_id = ?1",
                                {run});
        while (rows.next()) {
            // A NULL total stays null instead of becoming 0, because the two differ: a passed rule
            // has no total, while a failed one may have counted 0 violations.
            auto optional = [&](const char* c) { return rows.is_null(c) ? Json(nullptr) : Json(rows.int64(c)); };
            out[rows.text("rule_id")] = {rows.int64("passed"), rows.int64("block_enforced"),
                                         optional("violation_count_total"), optional("quarantine_sample_count"),
                                         Json::parse(rows.text("details_json"))};
        }
        return out;
    }
    // The python node and the blank sql node must both be passed over, so only the node "data"
    // supplies the query under test. That node has no kind and still counts as SQL. Passing blank
    // text for it leaves the spec with nothing to execute.
    static std::string spec(const std::string& data_sql) {
        return Json{{"version", 2},
                    {"nodes", {{{"id", "py"}, {"kind", "python"}, {"python", "result = 1"}},
                               {{"id", "blank"}, {"kind", "sql"}, {"sql", "   "}},
                               {{"id", "data"}, {"sql", data_sql}}}},
                    {"edges", Json::array()}}
            .dump();
    }
    // The caller's outermost braces form the array of checks and the next level one object per
    // check.
    static std::string checks(const Json& list) { return Json{{"checks", list}}.dump(); }
};

TEST_F(DqTest, RuleStoreThroughTheDispatcher) {
    // The stored check shows the normalising: blanks around the expectation and the column are
    // trimmed, the expectation is put in lower case, a missing id becomes check_0 from the
    // position, and absent bounds are written as null.
    const Json stored = ok("upsert_dq_rule", {{"ruleId", "r1"}, {"name", "ids"},
                                              {"ruleJson", checks({{{"expectation", " NOT_NULL "}, {"column", " id "}}})}});
    EXPECT_EQ(stored["severity"], "warning");
    EXPECT_EQ(Json::parse(stored["rule_json"].get<std::string>())["checks"][0],
              Json::parse(R"({"id":"check_0","expectation":"not_null","column":"id","min_value":null,"max_value":null})"));
    // Bare SQL is trimmed at the front and wrapped in a JSON envelope with an indent of two. The
    // placeholder {{data_sql}} is stored as it is, to be filled in at evaluation.
    EXPECT_EQ(ok("upsert_dq_rule", {{"ruleId", "r2"}, {"name", "n"}, {"ruleJson", "  select count(*) from {{data_sql}} d"}})
                  ["rule_json"],
              "{\n  \"version\": 1,\n  \"mode\": \"sql_assertion\",\n  \"assertion_sql\": \"select count(*) from {{data_sql}} d\"\n}");
    EXPECT_EQ(error("upsert_dq_rule", {{"ruleId", "r3"}, {"name", "n"}, {"ruleJson", "with x as (select 1) select * from x"}}),
              "DQ SQL assertion must start with SELECT");
    EXPECT_EQ(error("upsert_dq_rule", {{"ruleId", "r3"}, {"name", "n"}, {"ruleJson", "select 1; drop table t"}}),
              "DQ SQL assertion must be a single statement");
    // The size is measured on the wrapped text, not on the input: 262,144 bytes of filler, 9 for
    // the select and its quotes, and 68 for the envelope make 262,221.
    EXPECT_EQ(error("upsert_dq_rule", {{"ruleId", "r3"}, {"name", "n"}, {"ruleJson", "select '" + bytes(262'144) + "'"}}),
              size_error("dq_rules.rule_json", 262'221));
    EXPECT_EQ(ok("upsert_dq_rule", {{"ruleId", "r1"}, {"name", "x"}, {"ruleJson", "select 1"}, {"severity", "block"}})["severity"], "block");
    // An update without a severity goes back to the default and does not keep the earlier "block".
    EXPECT_EQ(ok("upsert_dq_rule", {{"ruleId", "r1"}, {"name", "x"}, {"ruleJson", "select 1"}})["severity"], "warning");
    // A limit of 0 answers one rule, not none and not all of them.
    EXPECT_EQ(ok("list_dq_rules", {{"limit", 0}}).size(), 1u);
    // Only r1 and r2 exist, so the refused r3 texts stored nothing.
    EXPECT_EQ(ok("list_dq_rules").size(), 2u);
    EXPECT_EQ(ok("delete_dq_rule", {{"ruleId", "r2"}}), true);
    // Deleting an unknown rule is no error; the answer false tells that there was nothing to
    // delete.
    EXPECT_EQ(ok("delete_dq_rule", {{"ruleId", "r2"}}), false);
    EXPECT_EQ(ok("list_dq_run_reports", {{"runId", "none"}}), Json::array());
}

// Two CSV files: n3 (10 rows, 3 NULL amounts), n40 (50 rows, 40 NULL amounts, duplicate ids).
void write_fixture(const std::filesystem::path& dir) {
    // Both streams flush and close when the function returns, so the engine may load the files
    // only after this call.
    std::ofstream n3(dir / "n3.csv");
    n3 << "id,amount\n";
    // An empty field is read as NULL, so ids 0 to 2 have no amount and ids 3 to 9 have 30 to 90.
    for (int i = 0; i < 10; ++i) n3 << i << "," << (i < 3 ? "" : std::to_string(i * 10)) << "\n";
    std::ofstream n40(dir / "n40.csv");
    n40 << "id,amount\n";
    // The ids wrap at 45, so rows 45 to 49 repeat ids 0 to 4 and give five duplicate groups. The
    // first 40 amounts are NULL and the last ten are -5.
    for (int i = 0; i < 50; ++i) n40 << i % 45 << "," << (i < 40 ? "" : "-5") << "\n";
}

TEST_F(DqTest, OutcomesOnTheEmbeddedEngine) {
    TempDir data;
    write_fixture(data.path());
    LocalFileEngine engine(data.path());
    // After loading, each file can be queried as a table under its name without the extension,
    // which is how the specs reach n3 and n40.
    engine.discover_and_load_files();

    // The set mixes column checks, which count offending rows, with assertions, which are judged
    // by the rows they return. In "blocking" the row_count_max check carries no bound and so must
    // add no violation to those of row_count_min.
    rules({{"n3", checks({{{"expectation", "not_null"}, {"column", "amount"}}}), "warning"},
           {"neg", "select count(*) from {{data_sql}} d where amount < 0", "warning"},
           {"blocking", checks({{{"expectation", "row_count_min"}, {"min_value", 14}}, {{"expectation", "row_count_max"}}}), "Block"},
           {"unsupported", R"({"checks":[{"expectation":"between","column":"id"},{"expectation":"unique","column":"id"}]})", "block"},
           {"text_zero", "select '0'", "warning"},
           {"true_row", "select true", "warning"},
           {"no_rows", "select 1 where false", "warning"}});
    ok("list_dq_rules");  // readable through the command too
    pipeline::evaluate_dq_rules_for_run(*kb_, "run1", spec("select * from n3"), engine);
    auto r = reports("run1");
    // Passing rules get a report too, so there is one for each of the seven.
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r["n3"][0], 0);
    EXPECT_EQ(r["n3"][2], 3);
    EXPECT_EQ(r["n3"][3], 3);
    const Json n3_check = r["n3"][4]["checks"][0];
    EXPECT_EQ(n3_check["violations"], 3);
    EXPECT_EQ(n3_check["violation_sample"].size(), 3u);
    EXPECT_EQ(n3_check["sample_cap"], 25);
    EXPECT_EQ(r["neg"][0], 1) << "a count of 0 passes";
    EXPECT_EQ(r["blocking"][0], 0);
    EXPECT_EQ(r["blocking"][1], 1) << "severity Block, failed";
    // The minimum is 14 and n3 has 10 rows, so the 4 missing rows are the violations.
    EXPECT_EQ(r["blocking"][2], 4);
    EXPECT_EQ(r["blocking"][4]["block_enforced"], true);
    EXPECT_EQ(r["unsupported"][0], 0);
    // A check that cannot be understood fails the rule without counting anything, so a total of 0
    // does not mean that the rule passed.
    EXPECT_EQ(r["unsupported"][2], 0);
    EXPECT_EQ(r["unsupported"][4]["checks"][0]["error"], "unsupported expectation");
    EXPECT_EQ(r["unsupported"][4]["checks"][1]["duplicate_groups"], 0) << "later checks still run";
    EXPECT_EQ(r["text_zero"][0], 1) << "decimal-integer text counts as its number";
    // An assertion passes on a true value as it does on a zero count, and also when it returns no
    // row at all.
    EXPECT_EQ(r["true_row"][0], 1);
    EXPECT_EQ(r["no_rows"][0], 1);
    EXPECT_EQ(r["no_rows"][4]["checks"][0]["first_row"], nullptr);
    EXPECT_TRUE(r["no_rows"][2].is_null()) << "NULL totals for a passed rule";
    EXPECT_EQ(ok("list_dq_run_reports", {{"runId", "run1"}})[0].size(), 6u);

    // 40 NULLs: a sample of 25; an assertion counting 7 fails with the number of result rows.
    rules({{"n40", checks({{{"expectation", "not_null"}, {"column", "amount"}}, {{"expectation", "unique"}, {"column", "id"}}}), "warning"},
           {"seven", "select count(*) from {{data_sql}} d where amount is null and id < 7", "warning"}});
    // The run id is the same as before on purpose, to show that a new evaluation replaces the
    // whole set of reports and does not add to it.
    pipeline::evaluate_dq_rules_for_run(*kb_, "run1", spec("select * from n40"), engine);
    r = reports("run1");
    ASSERT_EQ(r.size(), 2u) << "earlier reports of the run are replaced";
    EXPECT_EQ(r["n40"][2], 45);  // 40 NULLs + 5 duplicate groups
    // The sample total holds only the not_null rows, cut from 40 to the cap of 25; the duplicate
    // groups add none.
    EXPECT_EQ(r["n40"][3], 25);
    EXPECT_EQ(r["n40"][4]["checks"][0]["sample_count"], 25);
    // Ids 0 to 6 have a NULL amount, so the count is 7 and the rule fails. Its violation total is
    // the number of result rows, which is 1, and not the 7 found inside that row.
    EXPECT_EQ(r["seven"][0], 0);
    EXPECT_EQ(r["seven"][2], 1);
}

using RuleErrors = std::vector<std::pair<std::string, std::string>>;

// Reduces both kinds of outcome, refused and errored, to plain pairs that can be compared whole.
RuleErrors pairs(const std::vector<pipeline::RefusedDqRule>& rules) {
    RuleErrors out;
    for (const auto& r : rules) out.emplace_back(r.rule_id, r.error);
    return out;
}
// (rule id, error) of each rule that does not apply, in rule order.
RuleErrors refusals(const pipeline::DqEvaluation& outcome) {
    // The message is evaluated only when the expectation fails, which is when the error has a
    // value, so the dereference never meets an empty optional.
    EXPECT_FALSE(outcome.error) << *outcome.error;
    return pairs(outcome.refused);
}

// Hostile text never runs; a rule that does not apply to the data (a column it lacks) is left out
// alone, and every other rule whose test cannot run fails with its error in its report.
TEST_F(DqTest, HostileTextNeverRunsAndARuleThatCannotBeTestedFails) {
    TempDir data;
    write_fixture(data.path());
    LocalFileEngine engine(data.path());
    engine.discover_and_load_files();
    const std::string s = spec("select * from n3");

    // The rules at both ends of the list are healthy, so the test also shows that the bad ones
    // between them do not stop the evaluation.
    rules({{"before", checks({{{"expectation", "not_null"}, {"column", "amount"}}}), "block"},
           {"inject", checks({{{"expectation", "not_null"}, {"column", "x\"; DROP TABLE t; --"}}}), "block"},
           {"two", R"({"mode":"sql_assertion","assertion_sql":"select 1; drop table t"})", "block"},
           {"elsewhere", checks({{{"expectation", "unique"}, {"column", "iata"}}}), "block"},
           {"other_table", "select * from flights f where f.delay > 60", "block"},
           // Its first check fails on this data before the second names a column it lacks.
           {"half", checks({{{"expectation", "not_null"}, {"column", "amount"}}, {{"expectation", "unique"}, {"column", "iata"}}}), "block"},
           {"after", "select 1 where false", "warning"}});
    pipeline::DqEvaluation outcome = pipeline::evaluate_dq_rules_for_run(*kb_, "r", s, engine);
    const auto refused = refusals(outcome);
    // These two rules name a table or a column that the data lacks and had no failure before that,
    // so they are set aside as not applying.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].first, "other_table");
    EXPECT_NE(refused[0].second.find("flights"), std::string::npos) << refused[0].second;
    EXPECT_EQ(refused[1].first, "elsewhere");
    EXPECT_NE(refused[1].second.find("iata"), std::string::npos) << refused[1].second;
    const RuleErrors errored = pairs(outcome.errored);
    ASSERT_EQ(errored.size(), 3u);
    // "half" also names the missing column iata, but its first check had already found violations.
    // It therefore counts as errored and not as refused, since leaving it out would hide a real
    // failure.
    EXPECT_EQ(errored[0].first, "half");
    EXPECT_EQ(errored[1], (std::pair<std::string, std::string>{"two", "DQ SQL assertion must be a single statement"}));
    EXPECT_EQ(errored[2].first, "inject");
    // A rule of severity block blocks when it fails and also when it cannot be tested. The two
    // refused rules have that severity as well and must not appear here.
    EXPECT_EQ(outcome.blocking, (std::vector<std::string>{"half", "two", "inject", "before"}));
    auto r = reports("r");
    // Seven rules less the two refused ones: a refused rule gets no report.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r["half"][2], 3) << "the first check's violations stay";
    EXPECT_EQ(r["after"][0], 1);
    EXPECT_EQ(r["before"][1], 1) << "the rule listed after the others still fails and blocks";
    for (const char* id : {"two", "inject"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(r[id][0], 0);
        EXPECT_EQ(r[id][1], 1);
        EXPECT_EQ(r[id][2], 0) << "nothing was counted";
        EXPECT_EQ(r[id][4]["block_enforced"], true);
        // The report carries the same message as the returned outcome. In errored, "two" stands at
        // index 1 and "inject" at index 2.
        EXPECT_EQ(r[id][4]["error"], errored[std::string(id) == "two" ? 1 : 2].second);
    }

    // A stored text that does not read (one a sync pull brought) cannot be tested either.
    rules({{"after", "select 1 where false", "warning"},
           {"bad", "not json", "block"},
           {"shapeless", R"({"checks":"none"})", "warning"},
           // Read as no bound, the check would pass whatever the count.
           {"bound_text", R"({"checks":[{"expectation":"row_count_max","max_value":"5"}]})", "block"},
           {"first", checks({{{"expectation", "not_null"}, {"column", "amount"}}}), "block"}});
    // Each unreadable text must end as an error of its own rule, with the healthy rules before and
    // after it still evaluated.
    outcome = pipeline::evaluate_dq_rules_for_run(*kb_, "r", s, engine);
    EXPECT_TRUE(refusals(outcome).empty());
    const RuleErrors unreadable = pairs(outcome.errored);
    ASSERT_EQ(unreadable.size(), 3u);
    EXPECT_EQ(unreadable[0].first, "bound_text");
    EXPECT_EQ(unreadable[0].second, "checks[0] expectation row_count_max needs a whole number as max_value, not \"5\"");
    EXPECT_EQ(unreadable[1], (std::pair<std::string, std::string>{"shapeless", "checks rule missing checks[]"}));
    EXPECT_EQ(unreadable[2].first, "bad");
    // Only the start of the message is compared, because the rest is the JSON parser's own
    // wording.
    EXPECT_EQ(unreadable[2].second.rfind("invalid stored DQ rule JSON: ", 0), 0u) << unreadable[2].second;
    EXPECT_EQ(outcome.blocking, (std::vector<std::string>{"first", "bound_text", "bad"}));
    r = reports("r");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r["shapeless"][0], 0);
    EXPECT_EQ(r["shapeless"][1], 0) << "a warning blocks nothing";
    EXPECT_EQ(r["bad"][1], 1);
    EXPECT_EQ(r["first"][1], 1) << "the rule after the unreadable ones still blocks";
    EXPECT_EQ(r["after"][0], 1);

    // Nothing executable: the error, and the run's earlier reports stay.
    EXPECT_EQ(error_of([&] { pipeline::evaluate_dq_rules_for_run(*kb_, "r", spec("   "), engine); }),
              "pipeline has no executable sql node for DQ evaluation");
    EXPECT_EQ(reports("r").size(), 5u);
}

TEST_F(DqTest, AReportPastTheStoresLimitIsStoredWithoutSomeSamplesAndStillBlocks) {
    // Thirty rows of 20,000 bytes each with a NULL amount: 25 sampled rows are 500 KB of text.
    TempDir data;
    {
        std::ofstream wide(data.path() / "wide.csv");
        wide << "id,amount,pad\n";
        // The field between the two commas is the empty amount, so every row breaks the not_null
        // check and brings its 20,000 bytes of padding into the sample.
        for (int i = 0; i < 30; ++i) wide << i << ",," << std::string(20000, 'x') << "\n";
    }
    LocalFileEngine engine(data.path());
    engine.discover_and_load_files();
    // The middle check has no violations and so no sample to lose. "big_row" has a single row of
    // more than 262,144 bytes, so it cannot be made to fit by keeping fewer rows.
    rules({{"wide_not_null", checks({{{"expectation", "not_null"}, {"column", "amount"}}, {{"expectation", "not_null"}, {"column", "id"}},
                                     {{"expectation", "not_null"}, {"column", "amount"}}}),
            "block"},
           {"big_row", "select repeat('y', 300000) as big", "block"},
           {"small", checks({{{"expectation", "not_null"}, {"column", "id"}}}), "warning"}});
    EXPECT_TRUE(refusals(pipeline::evaluate_dq_rules_for_run(*kb_, "r", spec("select * from wide"), engine)).empty());
    auto r = reports("r");
    ASSERT_EQ(r.size(), 3u);

    const Json& wide = r["wide_not_null"];
    EXPECT_EQ(wide[1], 1) << "still blocks";
    // Two checks find 30 NULL amounts each and the one on id finds none, which gives 60. The
    // samples are 25 + 0 + 25 = 50, and both totals keep these values even though rows are dropped
    // from the stored text.
    EXPECT_EQ(wide[2], 60) << "counts stay as evaluated";
    EXPECT_EQ(wide[3], 50);
    EXPECT_EQ(wide[4]["quarantine_sample_count"], 50);
    EXPECT_LE(wide[4].dump().size(), 262144u);
    const Json& first = wide[4]["checks"][0];
    const Json& last = wide[4]["checks"][2];
    EXPECT_EQ(first["sample_count"], 25);
    EXPECT_EQ(last["sample_count"], 25);
    // Rows go from the end: the last check loses all of its sample before the first loses any.
    EXPECT_TRUE(last["violation_sample"].empty());
    // At 20,000 bytes a row no more than 13 rows fit into 262,144 bytes, so the first check must
    // lose some rows but has no need to lose all of them.
    EXPECT_GT(first["violation_sample"].size(), 0u);
    EXPECT_LT(first["violation_sample"].size(), 25u);
    // Reading the last entry works because Json keeps its keys in the order of insertion.
    EXPECT_EQ(first.back(), true) << "the mark comes last";
    EXPECT_EQ(std::prev(first.end()).key(), "omitted_for_size");
    EXPECT_EQ(std::prev(last.end()).key(), "omitted_for_size");
    EXPECT_FALSE(wide[4]["checks"][1].contains("omitted_for_size")) << "a check that lost nothing is not marked";

    const Json& big = r["big_row"];
    EXPECT_EQ(big[1], 1);
    // A null first row also appears when an assertion returns nothing. Here the row count of 1 and
    // the mark tell that a row existed and was left out.
    EXPECT_EQ(big[4]["checks"][0]["first_row"], nullptr);
    EXPECT_EQ(big[4]["checks"][0]["row_count"], 1);
    EXPECT_EQ(big[4]["checks"][0]["omitted_for_size"], true);

    EXPECT_EQ(r["small"][0], 1);
    EXPECT_FALSE(r["small"][4]["checks"][0].contains("omitted_for_size")) << "a report that fits is left whole";
}

// In the child: an assertion whose answer has `input` rows, on the embedded engine, and its check.
TEST_F(DqTest, AWideAssertionInABoundedChild) {
    // There is an input only when the process was started as the child, so an ordinary run of the
    // suite skips this test.
    const auto input = bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of DqTest.AnAssertionHoldsOnlyItsFirstRow";
    TempDir data;
    write_fixture(data.path());
    LocalFileEngine engine(data.path());
    engine.discover_and_load_files();
    rules({{"wide", "select i, 'a fairly long text that fills the row ' || i as note from range(" + *input + ") r(i)",
            "warning"}});
    pipeline::evaluate_dq_rules_for_run(*kb_, "run1", spec("select * from n3"), engine);
    // The answer is the text of the check alone, which the parent compares byte for byte.
    answer_bounded_child(reports("run1")["wide"][4]["checks"][0].dump());
}

// An assertion's check reports its answer's row count, columns and first row, and holds no more:
// three million rows, which held as values would take some 400 MB, are counted in a child whose
// address space has 128 MiB above what a small answer needs.
TEST_F(DqTest, AnAssertionHoldsOnlyItsFirstRow) {
    // The child is found by this name, so renaming that test means changing the string here too.
    // The input 10 serves as the small answer and 3,000,000 as the large one.
    EXPECT_EQ(run_with_headroom("DqTest.AWideAssertionInABoundedChild", "10", "3000000", 128ull << 20),
              R"({"mode":"sql_assertion","row_count":3000000,"columns":["i","note"],)"
              R"("first_row":[0,"a fairly long text that fills the row 0"]})");
}

TEST_F(DqTest, PostgresRunsEachTestReadOnly) {
    VARNOTH_TEST_PG_OR_SKIP(settings);
    PostgreSQLEngine engine(*settings);
    // The random suffix keeps runs that share one server from using the same table.
    const std::string t = "dq_t_" + std::to_string(std::random_device{}());
    engine.execute_query("CREATE TABLE " + t + " (id int, amount int)");
    // Ids 1 to 3 get a NULL amount, the same three violations in ten rows as in the file n3.
    engine.execute_query("INSERT INTO " + t + " SELECT g, CASE WHEN g <= 3 THEN NULL ELSE g END FROM generate_series(1, 10) g");
    const std::string s = spec("select * from " + t);

    rules({{"n3", checks({{{"expectation", "not_null"}, {"column", "amount"}}}), "block"}});
    pipeline::evaluate_dq_rules_for_run(*kb_, "pg", s, engine);
    EXPECT_EQ(reports("pg")["n3"][2], 3);
    EXPECT_EQ(reports("pg")["n3"][1], 1);

    const Json two = {{"mode", "sql_assertion"}, {"assertion_sql", "select 1; drop table " + t}};
    // The hostile texts name the real table, so if one of them ran, the row count at the end would
    // show it. "writes" is a single statement and passes the text checks, which leaves the
    // database to refuse it.
    rules({{"inject", checks({{{"expectation", "not_null"}, {"column", "x\"; DROP TABLE " + t + "; --"}}}), "warning"},
           {"two", two.dump(), "warning"},
           {"writes", "with d as (delete from " + t + " returning 1) select count(*) from d", "warning"},
           {"elsewhere", checks({{{"expectation", "unique"}, {"column", "iata"}}}), "block"},
           {"other_table", "select * from no_such_table_" + t, "block"}});
    const pipeline::DqEvaluation outcome = pipeline::evaluate_dq_rules_for_run(*kb_, "pg", s, engine);
    const auto refused = refusals(outcome);
    ASSERT_EQ(refused.size(), 2u) << "PostgreSQL's undefined table and column do not apply";
    EXPECT_EQ(refused[0].first, "other_table");
    EXPECT_EQ(refused[1].first, "elsewhere");
    const RuleErrors errored = pairs(outcome.errored);
    ASSERT_EQ(errored.size(), 3u);
    EXPECT_EQ(errored[0].first, "writes");
    // The refusal comes from PostgreSQL itself: the test query runs in a read-only transaction, so
    // a delete hidden in a WITH clause fails.
    EXPECT_NE(errored[0].second.find("read-only transaction"), std::string::npos) << errored[0].second;
    // The errored rules here are all warnings, and the two of severity block were refused, so
    // nothing blocks.
    EXPECT_TRUE(outcome.blocking.empty());
    const auto r = reports("pg");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.at("writes")[0], 0);
    EXPECT_EQ(engine.execute_query("SELECT count(*) FROM " + t).rows[0][0], 10) << "the table and its rows survive";

    // An assertion's answer is counted, not held: the read limits of held answers do not bound it.
    PgPoolLimits small;
    // The assertion returns 1,000 rows, ten times this limit on held items, and must still be
    // counted to the end.
    small.reads.max_items = 100;
    PostgreSQLEngine bounded(*settings, small);
    rules({{"wide", "select g, 'x' as note from generate_series(0, 999) g", "warning"}});
    pipeline::evaluate_dq_rules_for_run(*kb_, "pg", s, bounded);
    EXPECT_EQ(reports("pg").at("wide")[4]["checks"][0],
              Json::parse(R"({"mode":"sql_assertion","row_count":1000,"columns":["g","note"],"first_row":[0,"x"]})"));
    engine.execute_query("DROP TABLE " + t);
}

}  // namespace
}  // namespace varnoth::testing
