/*
 * Carries a saved pipeline from its stored spec to a started or finished run. Submission plans the
 * run and checks its connection and target, then takes lock, lease and queued row together under
 * one new run id. Dispatch then chooses by target kind: cloud kinds start a job and come back as
 * "running", while local kinds run to their end on the calling thread. Errors after the row exists
 * are settled on that row before they are thrown on.
 */
#include "runs/submission.hpp"

#include "common/error.hpp"
#include "common/json_optional.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/millisecond_ids.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/proposal_store.hpp"
#include "memory/run_lease_store.hpp"
#include "memory/run_target_store.hpp"
#include "run_target/run_targets.hpp"
#include "run_target/target_configs.hpp"
#include "runs/failed_run.hpp"
#include "runs/local_runner.hpp"
#include "runs/post_run_publish.hpp"
#include "runs/remote_submission.hpp"
#include "runs/run_lock.hpp"
#include "memory/stored_values.hpp"
#include "runs/run_log.hpp"

#include <algorithm>
#include <cctype>

namespace varnoth::runs {

namespace {

// Ignores a failure: the caller is already on its way out with a better error.
template <class F>
void quietly(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

PipelineRunSubmitOutcome dispatch_local(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                                        const LocalRun& run) {
    const std::string status = run_local_pipeline(kb, std::move(engine), run);
    // A cancelled run has its own line already.
    if (status != "cancelled") log_run_line(kb, run.run_id, "info", status == "succeeded" ? "Run succeeded" : "Run failed");
    if (status == "succeeded") try_publish_after_run(kb, run.run_id);
    // Released whatever the status, and only after publishing. A failure here is swallowed,
    // because thrown on it would reach the submit handler and be treated as a failed submission of
    // a run that has already ended.
    quietly([&] { memory::release_pipeline_run_lease(kb, run.lease_key, run.run_id); });
    return {run.run_id, status, run.pipeline_id, "local:" + run.run_id, std::nullopt};
}

PipelineRunSubmitOutcome dispatch(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                                  const memory::RunTargetRow& target, const LocalRun& run) {
    const std::string& kind = target.kind;
    const std::string& config = target.config_json;
    // A remote run returns with its lease still held, since the job is only starting; the external
    // id is the one the starter gave back.
    auto remote = [&](std::string job_id) {
        return PipelineRunSubmitOutcome{run.run_id, "running", run.pipeline_id, std::move(job_id), std::nullopt};
    };
    if (kind == "aws_glue") return remote(glue_start_job(kb, run.run_id, config));
    if (kind == "gcp_bigquery") return remote(bigquery_start_job(kb, engine.get(), run, config));
    if (kind == "gcp_dataproc") return remote(dataproc_start_batch(kb, run, config));
    if (kind == "aws_emr_serverless") return remote(emr_start_job(kb, run, config));
    // Tested before the row is marked running, so an unknown kind goes from "queued" straight to
    // the failure path.
    if (!run_target::runs_locally(kind)) throw Error("unsupported run_target kind: " + kind);
    memory::mark_pipeline_run_running(kb, run.run_id, "local:" + run.run_id);
    return dispatch_local(kb, std::move(engine), run);
}

Json submission_summary(const LocalRun& run, const memory::RunTargetRow& target) {
    Json summary = {{"phase", "run_target_v2"},
                    {"lease_key", run.lease_key},
                    {"run_target_kind", target.kind},
                    {"run_target_id", target.run_target_id}};
    // The keys set after this call win over any of the same name that the plan adds.
    append_plan_summary(summary, run);
    summary["curated_writer"] = "local_stub_or_run_target_execution";
    summary["open_table_target"] = "iceberg_or_delta";
    return summary;
}

}  // namespace

Json PipelineRunSubmitOutcome::to_json() const {
    Json out = {{"run_id", run_id},
                {"status", status},
                {"pipeline_id", pipeline_id},
                {"external_job_id", or_null(external_job_id)}};
    if (dry_run_report) out["dry_run_report"] = *dry_run_report;
    return out;
}

PipelineRunSubmitOutcome submit_pipeline_run_execution(const KnowledgeBase& kb, RunEngine engine,
                                                       const std::string& pipeline_id,
                                                       const std::string& run_target_id,
                                                       SecretStore* keychain) {
    // Until the insert below there is no run row and no lease, so exceptions from these checks go
    // straight to the caller without passing through fail_run_on_error.
    auto spec = memory::get_pipeline_spec(kb, pipeline_id);
    if (!spec) throw Error("pipeline not found");
    LocalRun run = plan_local_run(*spec);
    check_run_connection(kb, pipeline_id, run.spec, engine);
    // The trimmed id is used from here on: " rt_local_stub " finds the same target as
    // "rt_local_stub", and an id of blanks alone is refused as empty.
    const std::string target_id{text::trim(run_target_id)};
    if (target_id.empty()) throw InvalidInput("run_target_id is empty");
    auto target = memory::find_run_target_row(kb, target_id);
    if (!target) throw Error("run target not found: " + target_id);
    // Only the cloud targets keep secrets in the keychain.
    if (keychain && !run_target::runs_locally(target->kind)) target = run_target::get_run_target(kb, *keychain, target_id);
    // Checked a second time because the keychain lookup replaces the row found above and may come
    // back empty.
    if (!target) throw Error("run target not found: " + target_id);

    // Built before the run id is known, so the same text serves every id that is tried.
    const std::string summary = submission_summary(run, *target).dump();
    memory::PipelineRunRow row;
    row.pipeline_id = pipeline_id;
    row.mode = "execute";
    row.status = "queued";
    row.summary_json = summary;
    row.quarantine_partition = run.quarantine_partition;
    row.run_target_id = target->run_target_id;
    // The lease is taken before the row exists; an id taken in the same millisecond moves on,
    // and the lease left under the taken id has no run row, so the next try takes it over.
    // The run's lock is taken with its id, so no poll can take the new run over.
    std::optional<RunLock> lock;
    run.run_id = memory::insert_with_millisecond_id(
        "pr_" + pipeline_id + "_", time::now_unix_ms(), "pipeline_runs.run_id", [&](const std::string& id) {
            // On a retry this lets go of the lock on the id that was taken, before the next one is
            // tried.
            lock.reset();
            // A lock that cannot be had does not stop the submission; `lock` stays empty, hence
            // the tests before each later use.
            if (auto taken = RunLock::try_take(kb, id)) lock.emplace(std::move(*taken));
            memory::acquire_pipeline_run_lease(kb, run.lease_key, id, pipeline_id);
            row.run_id = id;
            memory::insert_pipeline_run(kb, row);
        });
    log_run_line(kb, run.run_id, "info", "Run queued");

    try {
        // Moves the engine out, so engine.engine must not be used after this call.
        auto outcome = dispatch(kb, std::move(engine.engine), *target, run);
        // Applies to local runs, which come back ended; a remote outcome is "running" and skips
        // it.
        if (lock && memory::pipeline_run_status_terminal(outcome.status)) lock->release_ended();
        return outcome;
    } catch (const RemoteJobAccepted& e) {
        // The job runs on: the lease stays with the run until a poll sees the job ended.
        quietly([&] { log_run_line(kb, run.run_id, "error", std::string("Submit incomplete: ") + e.what()); });
        // Passes the original exception on; the run is not marked failed here, because its job
        // exists.
        throw;
    } catch (const Error& e) {
        // Handlers are tried in order, so an accepted job has been caught above and does not lose
        // its lease here.
        fail_run_on_error(kb, {run.run_id, pipeline_id, run.lease_key}, "Submit failed: ", e.what());
        // Comes after the failure is stored, so whoever takes the lock next finds the run already
        // settled.
        if (lock) lock->release_ended();
        throw;
    }
}

}  // namespace varnoth::runs
