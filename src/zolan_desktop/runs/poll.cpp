#include "runs/poll.hpp"

#include "common/error.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/run_lease_store.hpp"
#include "memory/run_metrics_store.hpp"
#include "memory/stored_values.hpp"
#include "runs/local_runner.hpp"
#include "runs/run_lock.hpp"
#include "runs/run_log.hpp"
#include "runs/run_summary.hpp"

namespace varnoth::runs {

namespace {

memory::PipelineRunRow read_run(const KnowledgeBase& kb, const std::string& run_id) {
    auto row = memory::get_pipeline_run(kb, run_id);
    if (!row) throw Error("pipeline run not found");
    return std::move(*row);
}

// Executes a local run left queued or running by a submission that never finished it.
void take_over_local_run(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                         const memory::PipelineRunRow& row, const std::string& lease_key) {
    auto lock = RunLock::try_take(kb, row.run_id);
    if (!lock) return;  // a live execution has it
    // Read again under the lock: the execution that held it may have ended the run just now.
    if (memory::pipeline_run_status_terminal(read_run(kb, row.run_id).status)) return;
    auto spec = memory::get_pipeline_spec(kb, row.pipeline_id);
    if (!spec) throw Error("pipeline not found");
    LocalRun run = plan_local_run(*spec);
    run.run_id = row.run_id;
    run_local_pipeline(kb, std::move(engine), run);
    log_run_line(kb, row.run_id, "info", "Run completed (poll path)");
    if (!lease_key.empty()) {
        try {
            memory::release_pipeline_run_lease(kb, lease_key, row.run_id);
        } catch (const Error&) {
        }
    }
    if (memory::pipeline_run_status_terminal(read_run(kb, row.run_id).status)) lock->release_ended();
}

}  // namespace

memory::PipelineRunRow poll_pipeline_run(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                                         const std::string& run_id) {
    memory::stamp_pipeline_run_polled(kb, run_id);
    memory::PipelineRunRow row = read_run(kb, run_id);
    if (memory::pipeline_run_status_terminal(row.status)) return row;
    const std::string kind = summary_text(row.summary_json, "run_target_kind");
    const std::string lease_key = summary_text(row.summary_json, "lease_key");
    if (kind == "local_stub" && (row.status == "queued" || row.status == "running"))
        take_over_local_run(kb, std::move(engine), row, lease_key);
    return read_run(kb, run_id);
}

}  // namespace varnoth::runs
