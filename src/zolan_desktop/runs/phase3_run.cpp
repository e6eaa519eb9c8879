#include "runs/phase3_run.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/dry_run_policy_store.hpp"
#include "memory/millisecond_ids.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/row_record.hpp"
#include "memory/run_lease_store.hpp"
#include "memory/stored_values.hpp"
#include "pipeline/dq_evaluation.hpp"
#include "pipeline/dry_run_report.hpp"
#include "runs/local_runner.hpp"
#include "runs/run_log.hpp"
#include "runs/submission.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::runs {

namespace {

Json dry_run_summary(const LocalRun& run) {
    Json summary = Json::object();
    append_plan_summary(summary, run);
    summary["curated_writer"] = "local_stub_metadata_and_validation";
    summary["open_table_target"] = "iceberg_or_delta";
    summary["phase"] = "dry_run_legacy";
    return summary;
}

std::size_t level_count(const Json& schedule) {
    return schedule.is_object() && schedule.contains("levels") && schedule["levels"].is_array()
               ? schedule["levels"].size()
               : 0;
}

void stub_lineage_step(const KnowledgeBase& kb, const LocalRun& run, const std::string& suffix,
                       std::optional<std::string> parent, const char* stage, const char* type,
                       const std::string& artifact, const Json& payload) {
    memory::record_lineage_event(kb, {run.run_id + suffix, std::move(parent), run.run_id, stage, type, artifact,
                                      payload.dump()});
}

// What a dry run writes: its row (inserted together with the lease, under one id), log lines,
// lineage trail and one report per stored rule. Nothing runs on an engine, so no rule is tested:
// each report says "not evaluated" and none counts as passed, whether its document reads or not.
Phase3RunOutcome dry_run_stage(const KnowledgeBase& kb, LocalRun& run) {
    const auto policy = pipeline::workspace_policy(memory::get_dry_run_workspace_policy(kb));
    const pipeline::DryRunReport report = pipeline::build_dry_run_report(run.spec.dump(), policy);
    std::optional<Json> report_json;
    try {
        report_json = pipeline::to_json(report);
    } catch (const std::exception&) {
    }
    const std::string summary = dry_run_summary(run).dump();
    memory::enforce_metadata_payload_size("pipeline_runs.summary_json", summary);

    memory::PipelineRunRow row;
    row.pipeline_id = run.pipeline_id;
    row.mode = "dry_run";
    row.status = "dry_run_ok";
    row.summary_json = summary;
    row.quarantine_partition = run.quarantine_partition;
    run.run_id = memory::insert_with_millisecond_id(
        "pr_" + run.pipeline_id + "_", time::now_unix_ms(), "pipeline_runs.run_id", [&](const std::string& id) {
            memory::acquire_pipeline_run_lease(kb, run.lease_key, id, run.pipeline_id);
            row.run_id = id;
            try {
                memory::insert_pipeline_run(kb, row);
            } catch (...) {
                memory::release_pipeline_run_lease(kb, run.lease_key, id);
                throw;
            }
        });
    const std::string& r = run.run_id;
    log_run_line(kb, r, "info",
                 "Dry-run started — " + std::to_string(run.step_count) + " node(s) across " +
                     std::to_string(level_count(run.schedule)) + " parallel level(s)");

    const bool has_dataset = !run.target_dataset_id.empty();
    stub_lineage_step(kb, run, "_ln0", std::nullopt, "pipeline_stub_started", "pipeline_run", r,
                      {{"stage", "ingest_to_curated"}, {"pipeline_id", run.pipeline_id}, {"dry_run", true}});
    if (has_dataset)
        stub_lineage_step(kb, run, "_ln1", r + "_ln0", "ingest", "catalog_dataset", run.target_dataset_id,
                          {{"edge", "ingest"}, {"dataset_id", run.target_dataset_id}});
    stub_lineage_step(kb, run, "_ln2", r + (has_dataset ? "_ln1" : "_ln0"), "transform", "pipeline_run", r,
                      {{"edge", "transform"}, {"sql_nodes", run.step_count}});
    const Json layer = run.spec.is_object() && run.spec.contains("target_layer") ? run.spec["target_layer"]
                                                                                 : Json("curated");
    stub_lineage_step(kb, run, "_ln3", r + "_ln2", "publish", "pipeline_run", r,
                      {{"edge", "publish"}, {"target_layer", layer}});

    const auto rules = memory::list_dq_rules(kb, 200);
    std::size_t parsed = 0;
    for (const auto& rule : rules) {
        const Json doc = parse_json_or_discarded(rule.rule_json);
        const bool ok = !doc.is_discarded();
        if (ok) ++parsed;
        const std::size_t checks = ok && doc.is_object() && doc.contains("checks") && doc["checks"].is_array()
                                       ? doc["checks"].size()
                                       : 0;
        memory::DqRunReportInput input;
        input.run_id = r;
        input.rule_id = rule.rule_id;
        input.passed = false;
        Json details = {{"evaluator", "phase3_stub_parse_only"},
                        {"rule_name", rule.name},
                        {"checks_seen", checks},
                        {"evaluated", false},
                        {"summary", ok ? "Not evaluated: a dry run reads the rule's document only."
                                       : "Not evaluated: the rule's document does not read as JSON."}};
        input.details_json = pipeline::fitted_dq_report_text(details);  // a rule's name has no cap of its own
        memory::insert_dq_run_report(kb, input);
    }
    if (!rules.empty())
        log_run_line(kb, r, "info",
                     "DQ checks: none evaluated in a dry run; " + std::to_string(parsed) + "/" +
                         std::to_string(rules.size()) + " rule documents read");
    log_run_line(kb, r, "info", "Dry-run complete");
    return {r, "dry_run_ok", true, memory::list_dq_run_reports(kb, r), std::move(report_json)};
}

Phase3RunOutcome dry_run(const KnowledgeBase& kb, const std::string& pipeline_id) {
    auto spec = memory::get_pipeline_spec(kb, pipeline_id);
    if (!spec) throw Error("pipeline not found");
    LocalRun run = plan_local_run(*spec);
    try {
        auto outcome = dry_run_stage(kb, run);
        memory::release_pipeline_run_lease(kb, run.lease_key, run.run_id);
        return outcome;
    } catch (...) {
        // The lease goes whether the stage failed after taking it or not.
        if (!run.run_id.empty()) {
            try {
                memory::release_pipeline_run_lease(kb, run.lease_key, run.run_id);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

// The reports the run itself wrote; a re-evaluation on the active engine would judge other data
// (a remote run's) and replace the run's own reports.
Phase3RunOutcome real_run(const KnowledgeBase& kb, RunEngine engine,
                          const std::string& pipeline_id, const std::optional<std::string>& run_target_id,
                          SecretStore* keychain) {
    std::string target = run_target_id ? std::string(text::trim(*run_target_id)) : "";
    if (target.empty()) target = "rt_local_stub";
    const auto submitted = submit_pipeline_run_execution(kb, std::move(engine), pipeline_id, target, keychain);
    std::vector<memory::DqRunReportRow> reports;
    try {
        reports = memory::list_dq_run_reports(kb, submitted.run_id);
    } catch (const std::exception&) {
    }
    return {submitted.run_id, submitted.status, false, std::move(reports), submitted.dry_run_report};
}

}  // namespace

Json Phase3RunOutcome::to_json() const {
    Json reports = Json::array();
    for (const auto& report : dq_reports) reports.push_back(memory::record_to_json(report));
    Json out = {{"run_id", run_id}, {"status", status}, {"dry_run", dry_run}, {"dq_reports", std::move(reports)}};
    if (dry_run_report) out["dry_run_report"] = *dry_run_report;
    return out;
}

Phase3RunOutcome run_pipeline_phase3(const KnowledgeBase& kb, RunEngine engine,
                                     const std::string& pipeline_id, bool dry_run_flag,
                                     const std::optional<std::string>& run_target_id, SecretStore* keychain) {
    if (dry_run_flag) return dry_run(kb, pipeline_id);
    return real_run(kb, std::move(engine), pipeline_id, run_target_id, keychain);
}

}  // namespace varnoth::runs
