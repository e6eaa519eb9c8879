// Local execution of SQL steps on the embedded engine over a CSV folder: the walk, the gate,
// the lineage trail and the final row.
#include "fakes/trino_fake.hpp"
#include "memory/pipeline_run_store.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/trino/trino_engine.hpp"
#include "runs/local_execution.hpp"
#include "support/bounded_child.hpp"
#include "support/kb_command_test.hpp"

#include <fstream>

namespace varnoth::testing {
namespace {

class LocalExecution : public KbCommandTest {
protected:
    void SetUp() override {
        KbCommandTest::SetUp();
        std::filesystem::create_directories(dir_ / "data");
        std::ofstream(dir_ / "data" / "people.csv") << "id,name,age\n1,ann,35\n2,bob,20\n3,cy,50\n";
        engine = std::make_unique<LocalFileEngine>(dir_ / "data");
        engine->discover_and_load_files();
        kb_->acquire()->execute(
            "INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('ds_people', 'p', 'curated', 'x')");
    }

    // A queued run of `nodes` scheduled as `levels`.
    runs::LocalRun run_of(const std::string& run_id, Json nodes, Json levels, const std::string& dataset = "") {
        memory::PipelineRunRow row;
        row.run_id = run_id;
        row.pipeline_id = "p1";
        row.mode = "execute";
        row.status = "running";
        row.summary_json = R"({"curated_writer":"x"})";
        memory::insert_pipeline_run(*kb_, row);
        runs::LocalRun run;
        run.run_id = run_id;
        run.pipeline_id = "p1";
        run.pipeline_name = "People";
        run.target_dataset_id = dataset;
        run.lease_key = "k";
        run.step_count = nodes.size();
        run.spec = {{"version", 2}, {"nodes", nodes}, {"edges", Json::array()}};
        run.schedule = {{"levels", levels}};
        return run;
    }

    std::vector<std::string> messages(const std::string& run_id) {
        std::vector<std::string> out;
        for (const auto& line : memory::list_pipeline_run_logs(*kb_, run_id, 2000))
            out.push_back(line.level + " " + line.message);
        return out;
    }

    Json summary(const std::string& run_id) {
        return Json::parse(memory::get_pipeline_run(*kb_, run_id)->summary_json);
    }

    std::unique_ptr<LocalFileEngine> engine;
};

TEST_F(LocalExecution, RunsSqlStepsSkipsOtherKindsAndBlocksOnAFailedBlockingRule) {
    ok("upsert_dq_rule", {{"ruleId", "young"}, {"name", "n"}, {"severity", "block"},
                          {"ruleJson", "select count(*) from {{data_sql}} d where d.age < 40"}});
    auto run = run_of("pr_p1_1",
                      Json::array({{{"id", "adults"}, {"sql", "  SELECT * FROM people WHERE age > 30 "}},
                                   {{"id", "hist"}, {"kind", "scd"}},
                                   {{"id", "py"}, {"kind", "python"}},
                                   {{"id", "empty"}, {"kind", "sql"}, {"sql", "  "}}}),
                      Json::array({Json::array({"adults", "hist", "ghost"}), Json::array({"py", "empty"})}), "ds_people");
    EXPECT_EQ(runs::execute_local_pipeline_work(*kb_, run, engine.get()), "blocked");

    EXPECT_EQ(messages("pr_p1_1"),
              (std::vector<std::string>{
                  "info Step adults: executing", "info Step adults: ok (2 rows)", "info Step hist: skipped (kind=scd)",
                  "warn Step py: Python step skipped on local — dispatch to a Spark-based RunTarget "
                  "(aws_emr_serverless / gcp_dataproc / aws_glue) to execute it",
                  "warn Step empty: no SQL defined, skipped",
                  "error DQ gate blocked publish — 1 rule(s) with severity=block failed: young"}));
    const Json doc = summary("pr_p1_1");
    EXPECT_EQ(doc["steps_ok"], 4);
    EXPECT_EQ(doc["steps_failed"], 0);
    EXPECT_EQ(doc["run_target_id"], "rt_local");
    EXPECT_EQ(doc["external_job_id"], "local:pr_p1_1");
    EXPECT_EQ(doc["blocked_by_rule_ids"], Json::array({"young"}));
    EXPECT_FALSE(doc.contains("curated_writer"));
    EXPECT_TRUE(doc["duration_ms"].is_number());
    EXPECT_TRUE(doc["bytes_processed"].is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs WHERE status = 'blocked' AND blocked_by_rule_ids = '[\"young\"]'"), 1);
    // Start, ingest, transform, publish; the transform hangs below the ingest.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lineage_events WHERE run_id = 'pr_p1_1'"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lineage_events WHERE lineage_id = 'pr_p1_1_ln2' "
                    "AND parent_lineage_id = 'pr_p1_1_ln1'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM column_lineage_events WHERE event_id = 'cle_xform_pr_p1_1'"), 1);

    // Running the same id again (a poll does) adds the trail again and keeps one column event.
    EXPECT_EQ(runs::execute_local_pipeline_work(*kb_, run, engine.get()), "blocked");
    EXPECT_EQ(count("SELECT COUNT(*) FROM column_lineage_events WHERE event_id = 'cle_xform_pr_p1_1'"), 1);
}

TEST_F(LocalExecution, TheFirstFailingStepStopsTheWalkAndSkipsTheGate) {
    ok("upsert_dq_rule", {{"ruleId", "young"}, {"name", "n"}, {"severity", "block"},
                          {"ruleJson", "select count(*) from {{data_sql}} d where d.age < 40"}});
    auto run = run_of("pr_p1_2",
                      Json::array({{{"id", "a"}, {"sql", "SELECT 1"}}, {{"id", "b"}, {"sql", "SELECT * FROM nowhere"}},
                                   {{"id", "c"}, {"sql", "SELECT 2"}}}),
                      Json::array({Json::array({"a", "b", "c"})}));
    EXPECT_EQ(runs::execute_local_pipeline_work(*kb_, run, engine.get()), "failed");
    const auto lines = messages("pr_p1_2");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[3].starts_with("error Step b: failed — ")) << lines[3];
    const Json doc = summary("pr_p1_2");
    EXPECT_EQ(doc["steps_ok"], 1);
    EXPECT_EQ(doc["steps_failed"], 1);
    EXPECT_EQ(doc["blocked_by_rule_ids"], Json::array());
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_run_reports WHERE run_id = 'pr_p1_2'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs WHERE blocked_by_rule_ids IS NULL"), 1);
    // No dataset: no ingest event, the transform hangs below the start.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lineage_events WHERE run_id = 'pr_p1_2'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lineage_events WHERE lineage_id = 'pr_p1_2_ln2' "
                    "AND parent_lineage_id = 'pr_p1_2_ln0'"),
              1);
}

// A run that ran none of its steps did not do its work: it fails, with the line saying why.
TEST_F(LocalExecution, WithoutAnEngineNothingRunsAndTheRunFails) {
    auto run = run_of("pr_p1_3", Json::array({{{"id", "a"}, {"sql", "SELECT 1"}}}), Json::array({Json::array({"a"})}));
    EXPECT_EQ(runs::execute_local_pipeline_work(*kb_, run, nullptr), "failed");
    EXPECT_EQ(messages("pr_p1_3"),
              std::vector<std::string>{"warn No engine connected — connect a datasource to execute SQL steps"});
    const Json doc = summary("pr_p1_3");
    EXPECT_EQ(doc["steps_ok"], 0);
    EXPECT_EQ(doc["engine_connected"], false);
}

// A schedule that reaches none of the spec's steps runs nothing either: no levels, levels naming
// only unknown ids, or a spec with no steps at all.
TEST_F(LocalExecution, AScheduleThatReachesNoStepFailsTheRun) {
    const Json step = Json::array({{{"id", "a"}, {"sql", "SELECT 1"}}});
    const struct {
        Json nodes;
        Json levels;
    } cases[] = {{step, Json::array()}, {step, Json::array({Json::array({"ghost"})})}, {Json::array(), Json::array()}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "pr_nolevels_" + std::to_string(n++);
        EXPECT_EQ(runs::execute_local_pipeline_work(*kb_, run_of(id, c.nodes, c.levels), engine.get()), "failed")
            << c.nodes << c.levels;
        const auto lines = messages(id);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "error No step to run — the schedule lists none of the pipeline's steps");
        EXPECT_EQ(summary(id)["steps_ok"], 0);
    }
}

// Without an engine, or without SQL to test by, no rule can be tested, so a block rule blocks the
// run (which would otherwise succeed and publish untested); a warning rule does not. A run without
// an engine has failed already; it still names the rules it left untested.
TEST_F(LocalExecution, WithoutAnEngineABlockRuleBlocksTheRunUntested) {
    kb_->acquire()->execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity) VALUES "
                            "('r_block', 'b', '{\"checks\":[]}', 'Block'), ('r_warn', 'w', '{\"checks\":[]}', 'warning')");
    auto run = run_of("pr_p1_4", Json::array({{{"id", "a"}, {"sql", "SELECT 1"}}}), Json::array({Json::array({"a"})}));
    EXPECT_EQ(runs::execute_local_pipeline_work(*kb_, run, nullptr), "failed");
    EXPECT_EQ(summary("pr_p1_4")["blocked_by_rule_ids"], Json::array({"r_block"}));
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM pipeline_runs WHERE run_id = 'pr_p1_4' AND blocked_by_rule_ids = '["r_block"]')"), 1);
    const auto lines = messages("pr_p1_4");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "error DQ evaluation ended before 1 rule(s) with severity=block were tested (r_block): "
                        "no engine connected"),
              lines.end())
        << Json(lines).dump();
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_run_reports WHERE run_id = 'pr_p1_4'"), 0);

    const Json no_sql[] = {Json::array({{{"id", "a"}, {"kind", "python"}, {"python", "x = 1"}}}),
                           Json::array({{{"id", "a"}, {"kind", "sql"}, {"sql", "  "}}})};
    int n = 0;
    for (const Json& nodes : no_sql) {
        for (const QueryEngine* on : {static_cast<const QueryEngine*>(nullptr), static_cast<const QueryEngine*>(engine.get())}) {
            const std::string id = "pr_nosql_" + std::to_string(n++);
            EXPECT_EQ(runs::execute_local_pipeline_work(*kb_, run_of(id, nodes, Json::array({Json::array({"a"})})), on),
                      on ? "blocked" : "failed")
                << nodes << (on ? " with an engine" : "");
            EXPECT_EQ(summary(id)["blocked_by_rule_ids"], Json::array({"r_block"})) << nodes;
        }
    }
    const auto untested = messages("pr_nosql_1");
    EXPECT_NE(std::find(untested.begin(), untested.end(),
                        "error DQ evaluation ended before 1 rule(s) with severity=block were tested (r_block): "
                        "pipeline has no executable sql node for DQ evaluation"),
              untested.end())
        << Json(untested).dump();
    kb_->acquire()->execute("DELETE FROM dq_rules WHERE rule_id = 'r_block'");
    EXPECT_EQ(runs::execute_local_pipeline_work(
                  *kb_, run_of("pr_p1_5", no_sql[0], Json::array({Json::array({"a"})})), engine.get()),
              "succeeded");
    runs::execute_local_pipeline_work(
        *kb_, run_of("pr_p1_6", Json::array({{{"id", "a"}, {"sql", "SELECT 1"}}}), Json::array({Json::array({"a"})})),
        nullptr);
    EXPECT_EQ(summary("pr_p1_6")["blocked_by_rule_ids"], Json::array());
}

// In the child: one SQL step over a table of the fake coordinator, `input` pages of 5,000 rows;
// answers the run's status and the step's line.
TEST_F(LocalExecution, TrinoStepInABoundedChild) {
    const auto input = bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of LocalExecution.AStepOverALargeTrinoTableHoldsNoRows";
    fakes::TrinoFake fake;
    Json page = {{"columns", Json::array({{{"name", "id"}}, {{"name", "note"}}})}, {"data", Json::array()}};
    for (int i = 0; i < 5000; ++i) page["data"].push_back(Json::array({i, "a fairly long text that fills the page"}));
    fake.script_repeated("SELECT * FROM big", page, std::stoul(*input));
    TrinoSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<uint16_t>(fake.port());
    settings.catalog = "hive";
    const TrinoEngine trino(settings);
    const auto run = run_of("pr_big", Json::array({{{"id", "big"}, {"sql", "SELECT * FROM big"}}}),
                            Json::array({Json::array({"big"})}));
    const std::string status = runs::execute_local_pipeline_work(*kb_, run, &trino);
    answer_bounded_child(status + ": " + messages("pr_big").at(1));
}

// A pipeline step over a remote engine logs only its row count and columns: three million rows (in
// 135 MB of answers, nine million values, past what a held answer may follow; held as values they
// would take some 600 MB) are counted in a child whose address space has 128 MiB above what one
// page needs.
TEST_F(LocalExecution, AStepOverALargeTrinoTableHoldsNoRows) {
    EXPECT_EQ(run_with_headroom("LocalExecution.TrinoStepInABoundedChild", "1", "600", 128ull << 20),
              "succeeded: info Step big: ok (3000000 rows)");
}

}  // namespace
}  // namespace varnoth::testing
