// The Run and Dry-run command: the dry run's row, lines, lineage and parse-only reports under a
// lease that is always given back; the real run with its own reports.
#include "run_fixture.hpp"

namespace varnoth::testing {
namespace {

// Drives the run command end to end and checks its answer against the rows it leaves in the store:
// runs, log lines, lineage events, leases and specs. The tests cover a dry run, the failures
// around the lease, and a real run on the local target. Rules and competing leases are inserted
// straight into the tables, so each test sets up its state before it calls the command.
class Phase3 : public RunTest {
protected:
    Json run(const Json& args) { return ok("run_pipeline_phase3_stub", args); }
    // Severity is fixed at 'warn'. An empty name becomes "name " plus the id, so r_bad is stored
    // as "name r_bad".
    void rule(const std::string& id, const std::string& json, const std::string& name = "") {
        kb_->acquire()->execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity) VALUES (?1, ?2, ?3, 'warn')",
                                {id, name.empty() ? "name " + id : name, json});
    }
};

TEST_F(Phase3, ADryRunRecordsEverythingAndRunsNothing) {
    rule("r_ok", R"({"checks":[{"a":1},{"b":2},{"c":3}]})", std::string(300000, 'n'));  // a name past the store's limit
    rule("r_bad", "not json");
    // The table does not exist, so executing the step would fail; a status of dry_run_ok therefore
    // shows that the SQL was not run.
    const Json spec = spec_of(Json::array({{{"id", "a"}, {"sql", "select * from no_such_table"}}}),
                              {{"target_dataset_id", "ds1"}, {"target_layer", "gold"}});
    // p1 has not been saved before this call: the command stores the spec it is sent. The null
    // name and the run target are there to show what a dry run makes of them.
    const Json outcome = run({{"pipelineId", "p1"}, {"dryRun", true}, {"runTargetId", "ignored"},
                              {"specJson", spec.dump()}, {"pipelineName", nullptr}});
    const std::string run_id = outcome["run_id"];
    EXPECT_TRUE(run_id.starts_with("pr_p1_"));
    EXPECT_EQ(outcome["status"], "dry_run_ok");
    EXPECT_EQ(outcome["dry_run"], true);
    ASSERT_EQ(outcome["dq_reports"].size(), 2u);
    // Nothing was tested, so no report passes, whether its rule's document reads or not.
    for (const auto& report : outcome["dq_reports"]) {
        const Json details = Json::parse(report["details_json"].get<std::string>());
        EXPECT_EQ(report["passed"], 0);
        EXPECT_EQ(details["evaluated"], false);
        EXPECT_EQ(details["evaluator"], "phase3_stub_parse_only");
        // r_ok lists three checks and gives 3; the document of r_bad cannot be parsed and gives 0.
        EXPECT_EQ(details["checks_seen"], report["rule_id"] == "r_ok" ? 3 : 0);
        // Only the 300,000-character name of r_ok has to be cut, and the mark tells a reader that
        // the stored details are shortened.
        EXPECT_EQ(details.contains("cut_for_size"), report["rule_id"] == "r_ok");
        EXPECT_LE(details["rule_name"].get<std::string>().size(), 1024u);
    }
    EXPECT_TRUE(outcome["dry_run_report"].is_object());
    EXPECT_EQ(messages(run_id), (std::vector<std::string>{"Dry-run started — 1 node(s) across 1 parallel level(s)",
                                                          "DQ checks: none evaluated in a dry run; 1/2 rule documents read",
                                                          "Dry-run complete"}));
    const auto row = memory::get_pipeline_run(*kb_, run_id);
    EXPECT_EQ(row->mode, "dry_run");
    // The "ignored" target sent above leaves no trace in the row.
    EXPECT_FALSE(row->run_target_id);
    EXPECT_EQ(Json::parse(row->summary_json)["phase"], "dry_run_legacy");
    EXPECT_EQ(count("SELECT COUNT(*) FROM lineage_events WHERE run_id = '" + run_id + "'"), 4);
    // The layer named in the spec, gold, has to reach the payload of the publish event.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lineage_events WHERE stage = 'publish' AND payload_json LIKE '%gold%'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
    // The stored name is the id when none is sent.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_specs WHERE pipeline_id = 'p1' AND name = 'p1'"), 1);
}

TEST_F(Phase3, TheLeaseIsGivenBackWhenTheStageFailsAndHeldLeasesRefuse) {
    // A name so long that the summary breaks the payload limit.
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    // The name is written directly to the table, so the save itself succeeds and the failure comes
    // only when the run uses it.
    kb_->acquire()->execute("UPDATE pipeline_specs SET name = ?1 WHERE pipeline_id = 'p1'", {bytes(300000)});
    EXPECT_NE(error("run_pipeline_phase3_stub", {{"pipelineId", "p1"}, {"dryRun", true}}).find("payload"),
              std::string::npos);
    // A lease left here would make later runs with the same key fail as conflicts.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);

    // With the short name back, the next refusal can only come from the lease and not from the
    // payload limit.
    kb_->acquire()->execute("UPDATE pipeline_specs SET name = 'p1' WHERE pipeline_id = 'p1'");
    insert_run("pr_live", "running", "{}", "p2");
    // The lease belongs to a run of p2, yet it stops p1: the conflict is decided by the lease key,
    // which both share, and not by the pipeline.
    kb_->acquire()->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES "
                            "('_none|curated|_no_sink', 'pr_live', 'p2')");
    EXPECT_EQ(error("run_pipeline_phase3_stub", {{"pipelineId", "p1"}, {"dryRun", true}}),
              "ConcurrentPipelineConflict: active run holds lease for _none|curated|_no_sink");
    // The refused run must not remove the lease of pr_live while giving back its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 1);

    struct Case {
        Json args;
        const char* error;
    } cases[] = {{{{"pipelineId", "nope"}, {"dryRun", true}}, "pipeline not found"},
                 {{{"pipelineId", "p3"}, {"dryRun", true}, {"specJson", "{oops"}},
                  "failed to persist draft before run: "}};
    // The lease of pr_live is still held, so these cases also show that a missing pipeline or an
    // unreadable spec is reported as such and not as a conflict. Only the start is compared, as
    // more text may follow the prefix.
    for (const auto& c : cases)
        EXPECT_TRUE(error("run_pipeline_phase3_stub", c.args).starts_with(c.error)) << c.args;
}

TEST_F(Phase3, ARealRunGoesToTheLocalTargetAndReturnsItsOwnReports) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    // A target of blanks counts as none given, and the run falls back to rt_local_stub, as the
    // last check shows.
    const Json outcome = run({{"pipelineId", "p1"}, {"dryRun", false}, {"runTargetId", "   "}});
    EXPECT_EQ(outcome["status"], "succeeded");
    EXPECT_EQ(outcome["dry_run"], false);
    // No rule was inserted in this test, so the list is present but empty.
    EXPECT_EQ(outcome["dq_reports"], Json::array());
    EXPECT_FALSE(outcome.contains("pipeline_id"));
    EXPECT_FALSE(outcome.contains("external_job_id"));
    // The chosen target is read from the stored row.
    EXPECT_EQ(memory::get_pipeline_run(*kb_, outcome["run_id"])->run_target_id, "rt_local_stub");
}

}  // namespace
}  // namespace varnoth::testing
