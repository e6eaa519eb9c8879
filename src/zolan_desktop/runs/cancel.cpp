#include "runs/cancel.hpp"

#include "common/json.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/run_lease_store.hpp"
#include "memory/stored_values.hpp"
#include "run_target/run_targets.hpp"
#include "runs/active_runs.hpp"
#include "runs/remote_jobs.hpp"
#include "runs/run_lock.hpp"
#include "runs/run_log.hpp"
#include "runs/run_metrics.hpp"
#include "runs/run_summary.hpp"

namespace varnoth::runs {

namespace {

// Long enough for a child's TERM, its 5 s of grace and the KILL after it.
constexpr int kStopWaitMs = 15000;

constexpr std::string_view kCancelKinds[][2] = {{"aws_glue", "rt_aws_glue"},
                                                {"gcp_bigquery", "rt_gcp_bigquery"},
                                                {"aws_emr_serverless", "rt_aws_emr_serverless"},
                                                {"gcp_dataproc", "rt_gcp_dataproc"}};

// Asks the service once to stop the job; a missing target or configuration means nothing to ask.
void stop_remote(const KnowledgeBase& kb, SecretStore& keychain, const memory::PipelineRunRow& run) {
    if (!run.external_job_id || memory::pipeline_run_status_terminal(run.status)) return;
    const std::string kind = summary_text(run.summary_json, "run_target_kind");
    for (const auto& [name, default_target] : kCancelKinds) {
        if (kind != name) continue;
        std::optional<memory::RunTargetRow> target;
        try {
            target = run_target::get_run_target(kb, keychain, run.run_target_id.value_or(std::string(default_target)));
        } catch (const std::exception&) {
        }
        if (!target) return;
        try {
            stop_remote_job(kind, target->config_json, *run.external_job_id);
        } catch (const std::exception& e) {
            log_run_line(kb, run.run_id, "warn", std::string("Remote stop request failed: ") + e.what(),
                         Json{{"error", e.what()}}.dump());
        }
        return;
    }
}

}  // namespace

bool cancel_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_id) {
    const auto run = memory::get_pipeline_run(kb, run_id);
    if (!run) return false;
    stop_remote(kb, keychain, *run);
    // One conditional write: a run that ended meanwhile keeps its own status.
    if (!memory::mark_pipeline_run_cancelled(kb, run_id)) return false;
    log_run_line(kb, run_id, "warn", "Run cancelled by user");
    // Stop the work itself; an execution in another process sees the status before its next step.
    cancel_active_run(run_id);
    // The lease is freed once the execution has let go of the run (or never held it).
    try {
        if (auto stopped = RunLock::take_within(kb, run_id, kStopWaitMs)) stopped->release_ended();
    } catch (const Error&) {
    }
    finalize_pipeline_run_metrics_quietly(kb, run_id);
    const std::string lease_key = summary_text(run->summary_json, "lease_key");
    if (!lease_key.empty()) {
        try {
            memory::release_pipeline_run_lease(kb, lease_key, run_id);
        } catch (const Error&) {
        }
    }
    return true;
}

}  // namespace varnoth::runs
