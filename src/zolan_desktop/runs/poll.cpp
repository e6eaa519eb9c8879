#include "runs/poll.hpp"

#include "common/error.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/run_lease_store.hpp"
#include "memory/run_metrics_store.hpp"
#include "memory/stored_values.hpp"
#include "run_target/run_targets.hpp"
#include "run_target/target_configs.hpp"
#include "runs/cancel.hpp"
#include "runs/failed_run.hpp"
#include "runs/local_runner.hpp"
#include "runs/post_run_publish.hpp"
#include "runs/remote_jobs.hpp"
#include "runs/run_metrics.hpp"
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

// Executes a local run left queued or running by a submission that never finished it. An
// execution that ends on an error (its final write refused, say) fails the run, as submission
// does, and the error is the poll's: left "running", the run would be executed again by every poll.
void take_over_local_run(const KnowledgeBase& kb, RunEngine engine,
                         const memory::PipelineRunRow& row, const std::string& lease_key) {
    auto lock = RunLock::try_take(kb, row.run_id);
    if (!lock) return;  // a live execution has it
    // Read again under the lock: the execution that held it may have ended the run just now.
    if (memory::pipeline_run_status_terminal(read_run(kb, row.run_id).status)) return;
    auto spec = memory::get_pipeline_spec(kb, row.pipeline_id);
    if (!spec) throw Error("pipeline not found");
    LocalRun run = plan_local_run(*spec);
    run.run_id = row.run_id;
    check_run_connection(kb, row.pipeline_id, run.spec, engine);
    try {
        run_local_pipeline(kb, std::move(engine.engine), run);
    } catch (const Error& e) {
        fail_run_on_error(kb, {row.run_id, row.pipeline_id, lease_key}, "Run failed (poll path): ", e.what());
        if (memory::pipeline_run_status_terminal(read_run(kb, row.run_id).status)) lock->release_ended();
        throw;
    }
    log_run_line(kb, row.run_id, "info", "Run completed (poll path)");
    if (!lease_key.empty()) {
        try {
            memory::release_pipeline_run_lease(kb, lease_key, row.run_id);
        } catch (const Error&) {
        }
    }
    if (memory::pipeline_run_status_terminal(read_run(kb, row.run_id).status)) lock->release_ended();
}

template <class F>
void ignoring_failure(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

// The steps after a terminal status was written; none of their failures changes the run.
void after_remote_end(const KnowledgeBase& kb, const std::string& run_id, const std::string& lease_key,
                      bool succeeded) {
    finalize_pipeline_run_metrics_quietly(kb, run_id);
    if (succeeded) try_publish_after_run(kb, run_id);
    if (!lease_key.empty()) ignoring_failure([&] { memory::release_pipeline_run_lease(kb, lease_key, run_id); });
}

struct RemoteKind {
    std::string_view kind;
    const char* default_target;
    const char* label;
};
constexpr RemoteKind kPolledKinds[] = {{"aws_glue", "rt_aws_glue", "Glue"},
                                       {"gcp_bigquery", "rt_gcp_bigquery", "BigQuery"},
                                       {"aws_emr_serverless", "rt_aws_emr_serverless", "EMR Serverless"},
                                       {"gcp_dataproc", "rt_gcp_dataproc", "Dataproc"}};

const RemoteKind* remote_kind(std::string_view kind) {
    for (const auto& k : kPolledKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The remote run a poll follows.
struct PolledRun {
    const std::string& run_id;
    const std::string& lease_key;
    bool stop_requested;  // Cancel's stop was taken: the run ends "cancelled" at any final state
};

// Writes the final status of a remote run that ended and, when this poll wrote it, the steps
// after it. A job that ended otherwise after its stop was taken still ends the run "cancelled",
// with no publish: that is what its user asked for.
void end_remote_run(const KnowledgeBase& kb, const PolledRun& run, std::string_view status, const char* level,
                    std::string message, const Json& detail) {
    if (run.stop_requested && status != "cancelled") {
        status = "cancelled";
        level = "warn";
        message += "; the run ends cancelled, as its stop was requested";
    }
    if (!memory::end_pipeline_run(kb, run.run_id, std::string(status))) return;
    ignoring_failure([&] { log_run_line(kb, run.run_id, level, message, detail.dump()); });
    after_remote_end(kb, run.run_id, run.lease_key, status == "succeeded");
}

void apply_remote_lifecycle_update(const KnowledgeBase& kb, const RemoteLifecycleUpdate& update, const PolledRun& run,
                                   const std::string& label) {
    using Kind = RemoteLifecycleUpdate::Kind;
    switch (update.kind) {
        case Kind::Running:
        case Kind::Queued:
            log_run_line(kb, run.run_id, "info", label + " job still running", Json{{"remote_state", label}}.dump());
            return;
        case Kind::Succeeded:
            end_remote_run(kb, run, "succeeded", "info", label + " job succeeded", Json::object());
            return;
        case Kind::Failed:
            end_remote_run(kb, run, "failed", "error", label + " job failed: " + update.message,
                           {{"error", update.message}});
            return;
        case Kind::Cancelled:
            end_remote_run(kb, run, "cancelled", "warn", label + " job cancelled", Json::object());
            return;
    }
}

void apply_glue_state(const KnowledgeBase& kb, const run_target::GlueLifecycleState& state, const PolledRun& run) {
    using Kind = run_target::GlueLifecycleState::Kind;
    switch (state.kind) {
        case Kind::Running:
        case Kind::Queued:
            log_run_line(kb, run.run_id, "info", "Glue job still running",
                         Json{{"glue_state", state.kind == Kind::Running ? "Running" : "Queued"}}.dump());
            return;
        case Kind::Succeeded:
            end_remote_run(kb, run, "succeeded", "info", "Glue job succeeded", Json::object());
            return;
        case Kind::Failed:
            end_remote_run(kb, run, "failed", "error", "Glue job failed: " + state.message, {{"error", state.message}});
            return;
        case Kind::Stopped:
            end_remote_run(kb, run, "cancelled", "warn", "Glue job stopped", Json::object());
            return;
        case Kind::Timeout:
            end_remote_run(kb, run, "failed", "error", "Glue job timed out", {{"error", "Glue job timed out"}});
            return;
    }
}

void poll_remote_run(const KnowledgeBase& kb, SecretStore& keychain, const memory::PipelineRunRow& row,
                     const RemoteKind& kind, const std::string& lease_key) {
    const auto target =
        run_target::get_run_target(kb, keychain, row.run_target_id.value_or(kind.default_target));
    if (!target) throw Error("run target row missing");
    const std::string& config = target->config_json;
    const std::string label = kind.label;
    const PolledRun run{row.run_id, lease_key, !summary_text(row.summary_json, kRemoteStoppingKey).empty()};
    // The configuration is read before the job id is checked.
    if (kind.kind == "aws_glue") {
        const auto glue = run_target::parse_glue_config(config);
        if (!row.external_job_id) throw Error("missing external_job_id for Glue poll");
        apply_glue_state(kb, glue_poll_job(glue, *row.external_job_id), run);
        return;
    }
    RemoteLifecycleUpdate update;
    const std::string missing = "missing external_job_id for " + label + " poll";
    if (kind.kind == "gcp_bigquery") {
        const auto parsed = run_target::parse_bigquery_config(config);
        if (!row.external_job_id) throw Error(missing);
        update = bigquery_poll_job(parsed, *row.external_job_id);
    } else if (kind.kind == "aws_emr_serverless") {
        const auto parsed = run_target::parse_emr_serverless_config(config);
        if (!row.external_job_id) throw Error(missing);
        update = emr_poll_job(parsed, *row.external_job_id);
    } else {
        const auto parsed = run_target::parse_dataproc_config(config);
        if (!row.external_job_id) throw Error(missing);
        update = dataproc_poll_batch(parsed, *row.external_job_id);
    }
    apply_remote_lifecycle_update(kb, update, run, label);
}

}  // namespace

memory::PipelineRunRow poll_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain,
                                         RunEngine engine, const std::string& run_id) {
    memory::stamp_pipeline_run_polled(kb, run_id);
    memory::PipelineRunRow row = read_run(kb, run_id);
    if (memory::pipeline_run_status_terminal(row.status)) return row;
    const std::string kind = summary_text(row.summary_json, "run_target_kind");
    const std::string lease_key = summary_text(row.summary_json, "lease_key");
    if (run_target::runs_locally(kind) && (row.status == "queued" || row.status == "running"))
        take_over_local_run(kb, std::move(engine), row, lease_key);
    else if (const RemoteKind* remote = remote_kind(kind))
        poll_remote_run(kb, keychain, row, *remote, lease_key);
    return read_run(kb, run_id);
}

}  // namespace varnoth::runs
