#include "runs/local_runner.hpp"

#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "pipeline/lease_key.hpp"
#include "pipeline/schedule.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/kinds.hpp"
#include "query_engine/postgres_engine.hpp"
#include "memory/run_metrics_store.hpp"
#include "runs/active_runs.hpp"
#include "runs/pyspark_run.hpp"
#include "runs/run_metrics.hpp"
#include "runs/run_log.hpp"
#include "runs/run_session.hpp"
#include "runs/session_release.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

#include <algorithm>

namespace varnoth::runs {

namespace {

std::string engine_label(const QueryEngine* engine) {
    if (!engine || engine->engine_kind().empty()) return "metadata-only (no engine connected)";
    if (engine->engine_kind() == kinds::kLocalFiles) return "embedded SQL engine (in-process, chosen automatically)";
    return std::string(engine->engine_kind());
}

// The embedded engine admits only queries; a run writes, so it gets a session of its own. A
// PostgreSQL run keeps one connection, so a temporary table of one step is there for the next; it
// is wrapped as its engine is, to keep the password out of its errors.
std::shared_ptr<const QueryEngine> run_engine(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                                              const LocalRun& run) {
    if (auto pg = std::dynamic_pointer_cast<const PgWireEngine>(engine_behind(engine)))
        return wrapped_like(*engine, PgWireEngine::hold_connection(std::move(pg)));
    auto folder = std::dynamic_pointer_cast<const LocalFileEngine>(engine);
    if (engine && !folder) return engine;
    try {
        // The session keeps the folder engine: it checks the folder's changed files again.
        return std::make_shared<RunSession>(std::move(folder), local_sink_folders(run.spec));
    } catch (const Error& e) {
        log_run_line(kb, run.run_id, "warn",
                     std::string("Could not open the run's embedded session: ") + e.what() +
                         "; falling back to metadata-only");
        return nullptr;
    }
}

bool has_python_node(const Json& spec) {
    if (!spec.contains("nodes") || !spec["nodes"].is_array()) return false;
    return std::any_of(spec["nodes"].begin(), spec["nodes"].end(), [](const Json& node) {
        return node.is_object() && node.contains("kind") && node["kind"] == "python";
    });
}

std::string run_local_pyspark(const KnowledgeBase& kb, const LocalRun& run) {
    log_run_line(kb, run.run_id, "info", "Local execution starting (PySpark via system Python)");
    CancelToken cancel;
    ActiveRun active(run.run_id, cancel);
    const std::string status = run_local_pyspark_pipeline(kb, run, cancel);
    memory::end_pipeline_run(kb, run.run_id, status);
    finalize_pipeline_run_metrics_quietly(kb, run.run_id);
    const auto row = memory::get_pipeline_run(kb, run.run_id);
    return row ? row->status : status;
}

}  // namespace

LocalRun plan_local_run(const memory::PipelineSpecRow& spec) {
    pipeline::PipelinePlan plan = pipeline::plan_pipeline(spec.spec_json);
    LocalRun run;
    run.pipeline_id = spec.pipeline_id;
    run.pipeline_name = spec.name;
    run.spec = std::move(plan.normalized.spec);
    run.schedule = std::move(plan.schedule);
    run.dag = std::move(plan.report);
    run.step_count = run.dag.node_count;
    run.lease_key = pipeline::pipeline_run_lease_key(run.spec);
    if (run.spec.contains("target_dataset_id") && run.spec["target_dataset_id"].is_string())
        run.target_dataset_id = run.spec["target_dataset_id"].get<std::string>();
    if (run.spec.contains("quarantine") && run.spec["quarantine"].is_object()) {
        const Json& q = run.spec["quarantine"];
        run.quarantine_enabled = q.contains("enabled") && q["enabled"].is_boolean() && q["enabled"].get<bool>();
        if (run.quarantine_enabled && q.contains("partition") && q["partition"].is_string())
            run.quarantine_partition = q["partition"].get<std::string>();
    }
    return run;
}

std::string run_local_pipeline(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                               const LocalRun& run) {
    if (has_python_node(run.spec)) return run_local_pyspark(kb, run);
    std::shared_ptr<const QueryEngine> session = run_engine(kb, std::move(engine), run);
    log_run_line(kb, run.run_id, "info", "Local execution starting (" + engine_label(session.get()) + ")");
    CancelToken cancel;
    ActiveRun active(run.run_id, cancel);
    std::string status = execute_local_pipeline_work(kb, run, session.get(), cancel);
    release_run_session(std::dynamic_pointer_cast<const RunSession>(std::move(session)));
    if (const auto row = memory::get_pipeline_run(kb, run.run_id)) status = row->status;
    return status;
}


}  // namespace varnoth::runs
