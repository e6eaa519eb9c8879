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

// How the one stop request went. Nothing to stop: not a remote run, or one that started no job.
struct StopOutcome {
    enum class Kind { NothingToStop, Accepted, Failed };
    Kind kind = Kind::NothingToStop;
    std::string failure;  // why the job may still be running; Failed only
};

// Asks the service once to stop the job. A target that cannot be read is a stop not sent, and so
// is a job whose submission has not given its id yet: the job runs on all the same.
StopOutcome stop_remote(const KnowledgeBase& kb, SecretStore& keychain, const memory::PipelineRunRow& run) {
    using Kind = StopOutcome::Kind;
    if (memory::pipeline_run_status_terminal(run.status)) return {};
    const std::string kind = summary_text(run.summary_json, "run_target_kind");
    for (const auto& [name, default_target] : kCancelKinds) {
        if (kind != name) continue;
        const std::string target_id = run.run_target_id.value_or(std::string(default_target));
        std::string failure;
        try {
            // The submission holds the run's lock until the service has answered with the job id.
            if (!run.external_job_id) {
                if (RunLock::try_take(kb, run.run_id)) return {};
                throw Error("the job is still being submitted, so the service has not given its id yet");
            }
            const auto target = run_target::get_run_target(kb, keychain, target_id);
            if (!target) throw Error("run target " + target_id + " not found");
            stop_remote_job(kind, target->config_json, *run.external_job_id);
            return {Kind::Accepted, ""};
        } catch (const std::exception& e) {
            failure = e.what();
        }
        log_run_line(kb, run.run_id, "warn", "Remote stop request failed: " + failure, Json{{"error", failure}}.dump());
        return {Kind::Failed, failure};
    }
    return {};
}

// Sets one mark on the run's summary; false when the summary cannot hold it.
bool mark_summary(const KnowledgeBase& kb, const memory::PipelineRunRow& run, const char* key,
                  const std::string& value) {
    Json summary = parse_json_or_discarded(run.summary_json);
    if (!summary.is_object()) return false;
    summary[key] = value;
    memory::update_pipeline_run_summary(kb, run.run_id, summary.dump());
    return true;
}

std::string job_of(const memory::PipelineRunRow& run) { return run.external_job_id.value_or("(id not known)"); }

}  // namespace

bool cancel_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_id) {
    using Kind = StopOutcome::Kind;
    const auto run = memory::get_pipeline_run(kb, run_id);
    if (!run) return false;
    const std::string lease_key = summary_text(run->summary_json, "lease_key");
    // Why the lease is let go while the job may still be writing; empty when it is not.
    std::string forced;
    if (!summary_text(run->summary_json, kRemoteStoppingKey).empty()) {
        // A stop was taken before and the service has not reported the job ended since: this
        // Cancel is the way out for a job that never reaches a final state.
        forced = "remote job " + job_of(*run) +
                 " was asked to stop but the service has not reported it stopped, so it may still be writing its "
                 "target";
    } else {
        const StopOutcome stop = stop_remote(kb, keychain, *run);
        if (stop.kind == Kind::Failed) {
            // The job may still be writing the target: the run keeps its lease and its status, and
            // the poll frees both once the service reports the job ended. Only a second failed stop
            // lets go, for a service that cannot be reached again.
            const bool failed_before = !summary_text(run->summary_json, kStopFailedKey).empty();
            if (!failed_before && mark_summary(kb, *run, kStopFailedKey, stop.failure))
                throw RemoteStopFailed("The remote job could not be stopped: " + stop.failure +
                                       ". The run stays as it is and keeps its lease until a poll sees the job ended. "
                                       "Cancel again to retry the stop; if it fails again, the run is cancelled and its "
                                       "lease released although the job may still be writing.");
            forced = "remote job " + job_of(*run) + " could not be stopped and may still be writing its target";
        } else if (stop.kind == Kind::Accepted) {
            // Services stop a job some time after they take the request (Glue STOPPING, EMR and
            // Dataproc CANCELLING, BigQuery's cancel): the job writes until then. The poll ends
            // the run "cancelled" and frees the lease once the job is in a final state.
            if (mark_summary(kb, *run, kRemoteStoppingKey, "requested")) {
                log_run_line(kb, run_id, "info",
                             "Stop requested for remote job " + job_of(*run) +
                                 "; the run keeps its lease until the service reports the job stopped");
                throw RemoteStopPending(
                    "Stop requested: the run keeps its lease until the service reports the job stopped. Cancel "
                    "again to release the lease now, although the job may still be writing.");
            }
            forced = "remote job " + job_of(*run) + " was asked to stop and may still be writing its target";
        }
    }
    // One conditional write: a run that ended meanwhile keeps its own status.
    if (!memory::mark_pipeline_run_cancelled(kb, run_id)) return false;
    log_run_line(kb, run_id, "warn", "Run cancelled by user");
    if (!forced.empty())
        log_run_line(kb, run_id, "warn",
                     "Lease released by force: " + forced + "; a new run can now write the same target at the same time");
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
