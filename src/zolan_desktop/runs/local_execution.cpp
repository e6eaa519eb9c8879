#include "runs/local_execution.hpp"

#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "memory/column_lineage_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pipeline_run_store.hpp"
#include "pipeline/compiled_pipeline.hpp"
#include "pipeline/dq_evaluation.hpp"
#include "query_engine/engine.hpp"
#include "runs/run_log.hpp"
#include "runs/run_metrics.hpp"
#include "runs/step_outputs.hpp"
#include "sql/quoting.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

namespace varnoth::runs {

namespace {

using Clock = std::chrono::steady_clock;

void log(const KnowledgeBase& kb, const std::string& run_id, const char* level, const std::string& message,
         const Json& detail = Json::object()) {
    log_run_line(kb, run_id, level, message, detail.dump());
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string text_field(const Json& node, const char* key, std::string fallback) {
    return node.contains(key) && node[key].is_string() ? node[key].get<std::string>() : fallback;
}

struct Walk {
    std::uint64_t steps_ok = 0;
    std::uint64_t steps_failed = 0;
    std::uint64_t steps_scheduled = 0;  // the spec's steps the schedule reached
    bool cancelled = false;
};

// A cancel from this process trips the token; one from another process shows only in the row.
bool cancel_requested(const KnowledgeBase& kb, const std::string& run_id, const CancelToken& cancel) {
    if (cancel.cancelled()) return true;
    try {
        const auto row = memory::get_pipeline_run(kb, run_id);
        return row && row->status == "cancelled";
    } catch (const Error&) {
        return false;
    }
}

// The table a source step reads: its `source_table`, else its catalog dataset's table (the bound
// engine table, else the dataset's name), else the dataset id as written; "" when it names none.
std::string source_table_of(const KnowledgeBase& kb, const Json& node) {
    const std::string table{text::trim(text_field(node, "source_table", ""))};
    if (!table.empty()) return table;
    const std::string dataset{text::trim(text_field(node, "dataset_id", ""))};
    if (dataset.empty()) return "";
    try {
        if (const auto row = memory::get_catalog_dataset(kb, dataset)) {
            if (row->engine_table_binding && !text::trim(*row->engine_table_binding).empty())
                return std::string(text::trim(*row->engine_table_binding));
            if (!row->name.empty()) return row->name;
        }
    } catch (const Error&) {
        // An unreadable catalog leaves the id as the table, as the compiled script has it.
    }
    return dataset;
}

// Runs one step's work, logging its start and end; false when the walk must stop.
bool run_step(const KnowledgeBase& kb, const LocalRun& run, const std::string& id, std::size_t level, Walk& walk,
              const std::function<StepResult()>& work) {
    log(kb, run.run_id, "info", "Step " + id + ": executing", {{"step_id", id}, {"level", level}});
    try {
        const StepResult result = work();
        ++walk.steps_ok;
        if (!result.source_table.empty())
            log(kb, run.run_id, "info", "Step " + id + ": ok (reads " + result.source_table + ")",
                {{"step_id", id}, {"table", result.source_table}, {"columns", result.columns}});
        else
            log(kb, run.run_id, "info", "Step " + id + ": ok (" + std::to_string(result.row_count) + " rows)",
                {{"step_id", id}, {"row_count", result.row_count}, {"columns", result.columns}});
        return true;
    } catch (const QueryCancelled&) {
        walk.cancelled = true;
        log(kb, run.run_id, "warn", "Step " + id + ": stopped by cancel", {{"step_id", id}});
    } catch (const Error& e) {
        ++walk.steps_failed;
        log(kb, run.run_id, "error", "Step " + id + ": failed — " + e.what(), {{"step_id", id}, {"error", e.what()}});
    }
    return false;
}

Walk walk_steps(const KnowledgeBase& kb, const LocalRun& run, const QueryEngine& engine, const CancelToken& cancel) {
    Walk walk;
    const auto* outputs = dynamic_cast<const StepOutputs*>(&engine);
    const auto nodes = pipeline::index_nodes(run.spec);
    const auto levels = pipeline::schedule_levels(run.schedule);
    for (std::size_t level = 0; level < levels.size(); ++level) {
        for (const auto& id : levels[level]) {
            auto found = nodes.find(id);
            if (found == nodes.end()) continue;
            ++walk.steps_scheduled;
            if (cancel_requested(kb, run.run_id, cancel)) {
                walk.cancelled = true;
                return walk;
            }
            const Json& node = *found->second;
            const std::string kind = text_field(node, "kind", "sql");
            if (kind == "python") {
                log(kb, run.run_id, "warn",
                    "Step " + id +
                        ": Python step skipped on local — dispatch to a Spark-based RunTarget (aws_emr_serverless / "
                        "gcp_dataproc / aws_glue) to execute it");
                ++walk.steps_ok;
                continue;
            }
            const std::string table = kind == "source" && outputs ? source_table_of(kb, node) : "";
            if (!table.empty()) {
                if (!run_step(kb, run, id, level, walk, [&] { return outputs->name_source(id, table, cancel); }))
                    return walk;
                continue;
            }
            if (kind == "transform" && outputs) {
                const auto view = pipeline::compile_transform_column_map(node, run.spec, sql::Dialect::DuckDb);
                if (view.outcome == pipeline::ColumnMapView::Outcome::View) {
                    if (!run_step(kb, run, id, level, walk, [&] { return outputs->run_step(id, view.query, cancel); }))
                        return walk;
                    continue;
                }
            }
            if (kind != "sql") {
                log(kb, run.run_id, "info", "Step " + id + ": skipped (kind=" + kind + ")");
                ++walk.steps_ok;
                continue;
            }
            const std::string sql{text::trim(text_field(node, "sql", ""))};
            if (sql.empty()) {
                log(kb, run.run_id, "warn", "Step " + id + ": no SQL defined, skipped");
                ++walk.steps_ok;
                continue;
            }
            const bool go_on = run_step(kb, run, id, level, walk, [&] {
                if (outputs) return outputs->run_step(id, sql, cancel);
                // Only the count and the columns are logged: the rows are never held.
                RowCount counted = engine.count_query_rows(sql, cancel);
                return StepResult{counted.rows, std::move(counted.columns)};
            });
            if (!go_on) return walk;
        }
    }
    return walk;
}

// What the gate decided: the block rules that keep the run from publishing, and whether it is
// blocked (also when its rules could not be read, so none is known to have passed).
struct Gate {
    std::vector<std::string> blocking;
    bool blocked = false;
};

// The blocking rules after the run's rules were tested: those the stored reports name, those the
// evaluation found (whose report the store may have refused) and those it never reached. A rule
// that does not apply to this run's data gets a warning, with its id in the detail for the gate
// reports, and blocks nothing; one whose test could not run gets an error line and its failed
// report. Without an engine, or with nothing to test by (a spec with no SQL step, or one that does
// not read), no rule can be tested, so every block rule blocks the run.
Gate dq_gate(const KnowledgeBase& kb, const LocalRun& run, const QueryEngine* engine, const CancelToken& cancel) {
    const std::string failed = "DQ evaluation failed (non-fatal): ";
    pipeline::DqEvaluation outcome;
    if (!engine) {
        outcome = pipeline::untested_dq_rules(kb, "no engine connected");
    } else {
        try {
            outcome = pipeline::evaluate_dq_rules_for_run(kb, run.run_id, run.spec.dump(), *engine, cancel);
        } catch (const Error& e) {
            outcome = pipeline::untested_dq_rules(kb, e.what());
            // Without block rules nothing is held back by what was not tested.
            if (!outcome.error) log(kb, run.run_id, "warn", failed + e.what(), {{"error", e.what()}});
        }
    }
    for (const auto& rule : outcome.refused)
        log(kb, run.run_id, "warn", failed + rule.rule_id + ": " + rule.error,
            {{"error", rule.error}, {"rule_id", rule.rule_id}});
    for (const auto& rule : outcome.errored)
        log(kb, run.run_id, "error", "DQ rule " + rule.rule_id + " could not be tested: " + rule.error,
            {{"error", rule.error}, {"rule_id", rule.rule_id}});
    Gate gate;
    if (outcome.error) {
        if (!outcome.rules_listed) {
            log(kb, run.run_id, "error", "DQ gate could not read the rules, so the run is blocked: " + *outcome.error,
                {{"error", *outcome.error}});
            gate.blocked = true;
        } else if (!outcome.not_reached.empty()) {
            log(kb, run.run_id, "error",
                "DQ evaluation ended before " + std::to_string(outcome.not_reached.size()) +
                    " rule(s) with severity=block were tested (" + joined(outcome.not_reached) + "): " + *outcome.error,
                {{"error", *outcome.error}, {"not_reached_rule_ids", outcome.not_reached}});
        } else {
            log(kb, run.run_id, "warn", failed + *outcome.error, {{"error", *outcome.error}});
        }
    }
    std::vector<std::string>& blocked = gate.blocking;
    try {
        blocked = memory::fetch_blocking_rule_ids(kb, run.run_id);
    } catch (const Error& e) {
        log(kb, run.run_id, "warn", std::string("could not check DQ block status (non-fatal): ") + e.what(),
            {{"error", e.what()}});
    }
    blocked.insert(blocked.end(), outcome.blocking.begin(), outcome.blocking.end());
    blocked.insert(blocked.end(), outcome.not_reached.begin(), outcome.not_reached.end());
    std::sort(blocked.begin(), blocked.end());
    blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());
    if (!blocked.empty()) {
        gate.blocked = true;
        log(kb, run.run_id, "error",
            "DQ gate blocked publish — " + std::to_string(blocked.size()) +
                " rule(s) with severity=block failed: " + joined(blocked),
            {{"blocked_by_rule_ids", blocked}});
    }
    return gate;
}

void lineage_step(const KnowledgeBase& kb, const LocalRun& run, const std::string& id,
                  std::optional<std::string> parent, const char* stage, const char* artifact_type,
                  const std::string& artifact_id, const Json& payload) {
    memory::record_lineage_event(kb, {id, std::move(parent), run.run_id, stage, artifact_type, artifact_id,
                                      payload.dump()});
}

Json summary(const LocalRun& run, const Walk& walk, bool engine_connected, const std::vector<std::string>& blocked,
             std::int64_t duration_ms) {
    return Json{{"phase", "run_target_v2"},
                {"lease_key", run.lease_key},
                {"run_target_kind", run.run_target_kind},
                {"run_target_id", "rt_local"},
                {"pipeline_id", run.pipeline_id},
                {"pipeline_name", run.pipeline_name},
                {"step_count", run.step_count},
                {"steps_ok", walk.steps_ok},
                {"steps_failed", walk.steps_failed},
                {"dag", pipeline::to_json(run.dag)},
                {"parallel_schedule", run.schedule},
                {"target_dataset_id", run.target_dataset_id},
                {"quarantine_enabled", run.quarantine_enabled},
                {"quarantine_partition", or_null(run.quarantine_partition)},
                {"engine_connected", engine_connected},
                {"external_job_id", "local:" + run.run_id},
                {"blocked_by_rule_ids", blocked},
                // Measured, not simulated: the wall time; bytes and cost are not known here.
                {"duration_ms", duration_ms},
                {"bytes_processed", nullptr},
                {"est_cost_usd", nullptr}};
}

}  // namespace

void append_plan_summary(Json& summary, const LocalRun& run) {
    summary["pipeline_id"] = run.pipeline_id;
    summary["pipeline_name"] = run.pipeline_name;
    summary["step_count"] = run.step_count;
    summary["dag"] = pipeline::to_json(run.dag);
    summary["parallel_schedule"] = run.schedule;
    summary["target_dataset_id"] = run.target_dataset_id;
    summary["quarantine_enabled"] = run.quarantine_enabled;
    summary["quarantine_partition"] = or_null(run.quarantine_partition);
}

std::string execute_local_pipeline_work(const KnowledgeBase& kb, const LocalRun& run, const QueryEngine* engine,
                                        const CancelToken& cancel) {
    const auto started = Clock::now();
    const std::string& r = run.run_id;
    const bool has_dataset = !run.target_dataset_id.empty();
    lineage_step(kb, run, r + "_ln0", std::nullopt, "pipeline_started", "pipeline_run", r,
                 {{"stage", "ingest_to_curated"}, {"pipeline_id", run.pipeline_id}, {"dry_run", false},
                  {"engine_connected", engine != nullptr}});
    if (has_dataset)
        lineage_step(kb, run, r + "_ln1", r + "_ln0", "ingest", "catalog_dataset", run.target_dataset_id,
                     {{"edge", "ingest"}, {"dataset_id", run.target_dataset_id}});
    lineage_step(kb, run, r + "_ln2", has_dataset ? r + "_ln1" : r + "_ln0", "transform", "pipeline_run", r,
                 {{"edge", "transform"}, {"sql_nodes", run.step_count}});

    Walk walk;
    Gate gate;
    if (!engine) {
        log(kb, r, "warn", "No engine connected — connect a datasource to execute SQL steps");
        gate = dq_gate(kb, run, nullptr, cancel);
    } else {
        walk = walk_steps(kb, run, *engine, cancel);
        if (walk.steps_scheduled == 0)
            log(kb, r, "error", "No step to run — the schedule lists none of the pipeline's steps");
        if (walk.steps_failed == 0 && !walk.cancelled) gate = dq_gate(kb, run, engine, cancel);
    }

    const Json layer = run.spec.is_object() && run.spec.contains("target_layer") ? run.spec["target_layer"]
                                                                                 : Json("curated");
    lineage_step(kb, run, r + "_ln3", r + "_ln2", "publish", "pipeline_run", r,
                 {{"edge", "publish"}, {"target_layer", layer}});
    if (has_dataset) {
        try {
            memory::record_column_lineage_event(
                kb, {"cle_xform_" + r, run.target_dataset_id, "*", "transform_sql", std::nullopt, std::nullopt,
                     "transform.apply_template", r,
                     Json{{"pipeline_id", run.pipeline_id},
                          {"pipeline_name", run.pipeline_name},
                          {"sql_nodes", run.step_count},
                          {"stage", "transform_complete"},
                          {"steps_ok", walk.steps_ok},
                          {"steps_failed", walk.steps_failed}}
                         .dump()});
        } catch (const Error&) {
            // A repeated run of one id already has this event.
        }
    }

    // Without an engine, or with no step scheduled, nothing ran: the run did not do its work,
    // whatever its rules say.
    const bool ran_nothing = !engine || walk.steps_scheduled == 0;
    const std::string status = walk.steps_failed > 0 || ran_nothing ? "failed" : gate.blocked ? "blocked" : "succeeded";
    const auto duration_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    memory::finish_local_pipeline_run(kb, r, status,
                                      summary(run, walk, engine != nullptr, gate.blocking, duration_ms).dump(),
                                      gate.blocking);
    finalize_pipeline_run_metrics_quietly(kb, r);
    return status;
}

}  // namespace varnoth::runs
