// A pipeline as the Pipelines screen starts one, through the commands on the embedded engine: the
// starter document and a catalog template saved, checked, dry-run, run and polled to its rows.
#include "folder_run_fixture.hpp"

#include <fstream>
#include <sstream>

namespace varnoth::testing {
namespace {

// The starter document exactly as the screen loads it.
std::string starter_document() {
    // The path is set by the build. A file that cannot be opened gives an empty string here, which
    // the test using it checks first.
    std::ifstream in(RUNS_UI_STARTER_SPEC);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The screen's "Start from template…" document for a bronze dataset with no silver match.
Json template_for(const std::string& dataset_id) {
    // The nodes form one chain: src, clean, dq_not_empty, publish. Each SQL step reads an earlier
    // node by its id as if it were a table. The check query returns a row only when clean is
    // empty, so a filled table gives no rows, which is the valid result. The publish step reads
    // from clean; its edge from the check only sets the order.
    return {{"version", 2},
            {"description", "Promote orders from bronze to silver with a DQ gate."},
            {"target_layer", "silver"},
            {"target_dataset_id", ""},
            {"dag_limits", {{"max_depth", 32}}},
            {"nodes", Json::array({{{"id", "src"}, {"kind", "source"}, {"dataset_id", dataset_id}},
                                   {{"id", "clean"}, {"kind", "sql"}, {"sql", "-- add filters here\nSELECT * FROM src"}},
                                   {{"id", "dq_not_empty"},
                                    {"kind", "dq"},
                                    {"sql", "-- assertion: returns no rows when valid\n"
                                            "SELECT 1 WHERE (SELECT COUNT(*) FROM clean) = 0"}},
                                   {{"id", "publish"}, {"kind", "sql"}, {"sql", "SELECT * FROM clean"}}})},
            {"edges", Json::array({{{"from", "src"}, {"to", "clean"}},
                                   {{"from", "clean"}, {"to", "dq_not_empty"}},
                                   {{"from", "dq_not_empty"}, {"to", "publish"}}})},
            {"quarantine", {{"enabled", false}, {"partition", "quarantine"}}},
            {"dry_run", {{"allow_writes", false}}},
            {"schedule", {{"cron", "0 6 * * *"}, {"timezone", "UTC"}, {"upstream_pipeline_ids", Json::array()}}}};
}

class TemplatePipeline : public FolderRunTest {
protected:
    // One command serves both the dry and the real run, and despite its name it executes the steps
    // when dryRun is false. The spec text is passed along with the id, so callers hand over the
    // same text they saved.
    Json run(const std::string& id, const std::string& spec, bool dry_run) {
        return ok("run_pipeline_phase3_stub", {{"pipelineId", id},
                                               {"dryRun", dry_run},
                                               {"runTargetId", "rt_local_stub"},
                                               {"specJson", spec},
                                               {"pipelineName", id}});
    }
};

TEST_F(TemplatePipeline, TheStarterDocumentSavesAndDryRuns) {
    const std::string spec = starter_document();
    ASSERT_FALSE(spec.empty());
    // A null owner is accepted here, and the other test leaves the key out altogether.
    ok("upsert_pipeline_spec", {{"pipelineId", "pl_curated_example"}, {"name", "Curated promote (template)"},
                                {"specJson", spec}, {"owner", nullptr}});
    EXPECT_EQ(ok("validate_pipeline_dag", {{"specJson", spec}})["valid"], true);
    const Json dry = run("pl_curated_example", spec, true);
    // A dry run has its own final status and carries a report, which the answer to a real
    // submission does not contain.
    EXPECT_EQ(dry["status"], "dry_run_ok");
    EXPECT_TRUE(dry["dry_run_report"].is_object());
}

TEST_F(TemplatePipeline, ATemplateSavesDryRunsAndRunsToItsRows) {
    // The template's source refers to ds_orders, so the datasets must be registered from the
    // engine's files before the spec can run. The test stops on a registration error, because the
    // later failures would only repeat it.
    const Json registered = ok("auto_register_bronze_from_active_engine");
    ASSERT_EQ(registered["errors"], Json::array()) << registered.dump();
    const std::string spec = template_for("ds_orders").dump(2);
    ok("upsert_pipeline_spec", {{"pipelineId", "pl_orders"}, {"name", "orders"}, {"specJson", spec}});
    EXPECT_EQ(ok("validate_pipeline_dag", {{"specJson", spec}})["valid"], true);

    const Json dry = run("pl_orders", spec, true);
    EXPECT_EQ(dry["status"], "dry_run_ok");
    // The dry run must not leave a lease behind, or the real run of the same target just below
    // would be refused.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);

    const Json real = run("pl_orders", spec, false);
    const std::string run_id = real["run_id"];
    // The status is taken from a poll by run id, as the screen does it, and not from the answer
    // that started the run.
    const Json polled = ok("poll_pipeline_run", {{"runId", run_id}});
    ASSERT_EQ(polled["status"], "succeeded") << Json(messages(run_id)).dump();
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);

    const Json logs = ok("list_pipeline_run_logs", {{"runId", run_id}, {"limit", 500}});
    // The step's line proves that rows reached the end of the chain: publish selects everything
    // from clean without a filter, so 4 is the row count of both.
    const auto published = std::find_if(logs.begin(), logs.end(), [](const Json& line) {
        return line["message"] == "Step publish: ok (4 rows)";
    });
    // The iterator is dereferenced next, so a missing line has to end the test; the run's messages
    // are printed to show which step went wrong.
    ASSERT_NE(published, logs.end()) << Json(messages(run_id)).dump();
    // detail_json is a string that holds JSON, hence the second parse. The columns must keep the
    // order of the source.
    EXPECT_EQ(Json::parse((*published)["detail_json"].get<std::string>())["columns"],
              Json::parse(R"(["order_id","customer_id","amount"])"));
    // The check step is logged as skipped on a local run, and the run still goes on to publish and
    // succeeds.
    const auto dq = std::find_if(logs.begin(), logs.end(), [](const Json& line) {
        return line["message"] == "Step dq_not_empty: skipped (kind=dq)";
    });
    EXPECT_NE(dq, logs.end());
}

}  // namespace
}  // namespace varnoth::testing
