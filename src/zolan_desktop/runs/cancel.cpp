#include "runs/cancel.hpp"

#include "common/json.hpp"
#include "common/json_describe.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/run_metrics_store.hpp"
#include "memory/run_lease_store.hpp"
#include "memory/stored_values.hpp"
#include "run_target/run_targets.hpp"
#include "runs/active_runs.hpp"
#include "runs/remote_jobs.hpp"
#include "runs/run_lock.hpp"
#include "runs/run_log.hpp"
#include "runs/run_metrics.hpp"
#include "runs/run_summary.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::runs {

namespace {

// Long enough for a child's TERM, its 5 s of grace and the KILL after it.
constexpr int kStopWaitMs = 15000;

constexpr std::string_view kCancelKinds[][2] = {{"aws_glue", "rt_aws_glue"},
                                                {"gcp_bigquery", "rt_gcp_bigquery"},
                                                {"aws_emr_serverless", "rt_aws_emr_serverless"},
                                                {"gcp_dataproc", "rt_gcp_dataproc"}};

// The summary key that records a stop the service did not take; a later Cancel that fails to stop
// the job too then releases the lease by force.
constexpr const char* kStopFailedKey = "remote_stop_failed";

// Why the job may still be running after the stop; nothing when the service took the stop or
// there was no job to stop.
using StopFailure = std::optional<std::string>;

// Asks the service once to stop the job. A target that cannot be read is a stop not sent, and so
// is a job whose submission has not given its id yet: the job runs on all the same.
StopFailure stop_remote(const KnowledgeBase& kb, SecretStore& keychain, const memory::PipelineRunRow& run) {
    if (memory::pipeline_run_status_terminal(run.status)) return std::nullopt;
    const std::string kind = summary_text(run.summary_json, "run_target_kind");
    for (const auto& [name, default_target] : kCancelKinds) {
        if (kind != name) continue;
        const std::string target_id = run.run_target_id.value_or(std::string(default_target));
        std::string failure;
        try {
            // The submission holds the run's lock until the service has answered with the job id.
            if (!run.external_job_id) {
                if (RunLock::try_take(kb, run.run_id)) return std::nullopt;
                throw Error("the job is still being submitted, so the service has not given its id yet");
            }
            const auto target = run_target::get_run_target(kb, keychain, target_id);
            if (!target) throw Error("run target " + target_id + " not found");
            stop_remote_job(kind, target->config_json, *run.external_job_id);
            return std::nullopt;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        log_run_line(kb, run.run_id, "warn", "Remote stop request failed: " + failure, Json{{"error", failure}}.dump());
        return failure;
    }
    return std::nullopt;
}

// Records the first failed stop on the run; false when its summary cannot hold the mark.
bool mark_stop_failed(const KnowledgeBase& kb, const memory::PipelineRunRow& run, const std::string& failure) {
    Json summary = parse_json_or_discarded(run.summary_json);
    if (!summary.is_object()) return false;
    summary[kStopFailedKey] = failure;
    memory::update_pipeline_run_summary(kb, run.run_id, summary.dump());
    return true;
}

}  // namespace

bool cancel_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_id) {
    const auto run = memory::get_pipeline_run(kb, run_id);
    if (!run) return false;
    const std::string lease_key = summary_text(run->summary_json, "lease_key");
    const StopFailure failure = stop_remote(kb, keychain, *run);
    if (failure) {
        // The job may still be writing the target: the run keeps its lease and its status, and
        // the poll frees both once the service reports the job ended. Only a second failed stop
        // lets go, for a service that cannot be reached again.
        const bool failed_before = !summary_text(run->summary_json, kStopFailedKey).empty();
        if (!failed_before && mark_stop_failed(kb, *run, *failure))
            throw RemoteStopFailed("The remote job could not be stopped: " + *failure +
                                   ". The run stays as it is and keeps its lease until a poll sees the job ended. "
                                   "Cancel again to retry the stop; if it fails again, the run is cancelled and its "
                                   "lease released although the job may still be writing.");
    }
    // One conditional write: a run that ended meanwhile keeps its own status.
    if (!memory::mark_pipeline_run_cancelled(kb, run_id)) return false;
    log_run_line(kb, run_id, "warn", "Run cancelled by user");
    if (failure)
        log_run_line(kb, run_id, "warn",
                     "Lease released by force: remote job " + run->external_job_id.value_or("(id not known)") +
                         " could not be stopped and may still be writing its target; a new run can now write "
                         "the same target at the same time");
    // Stop the work itself; an execution in another process sees the status before its next step.
    cancel_active_run(run_id);
    // The lease is freed once the execution has let go of the run (or never held it); one still
    // under way frees it itself when it ends.
    bool let_go = false;
    try {
        if (auto stopped = RunLock::take_within(kb, run_id, kStopWaitMs)) {
            stopped->release_ended();
            let_go = true;
        }
    } catch (const Error&) {
    }
    finalize_pipeline_run_metrics_quietly(kb, run_id);
    if (!let_go) {
        try {
            log_run_line(kb, run_id, "warn", "The run's execution has not stopped yet; it keeps the lease until it does");
        } catch (const Error&) {
        }
    } else if (!lease_key.empty()) {
        try {
            memory::release_pipeline_run_lease(kb, lease_key, run_id);
        } catch (const Error&) {
        }
    }
    return true;
}

}  // namespace varnoth::runs
