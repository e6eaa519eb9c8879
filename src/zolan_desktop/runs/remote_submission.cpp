/*
 * Starts a run on Glue, BigQuery, Dataproc or EMR Serverless and records the job on the run. Each
 * start function parses its configuration, prepares what the service needs (a job name and
 * arguments for Glue, a compiled script for the others), sends the request and hands the job id to
 * mark_submitted. RemoteJobAccepted comes only from mark_submitted and means the job exists
 * although the run could not be marked running; earlier failures surface as other exceptions.
 * Compiling comes before uploading, so a PySpark script that does not compile is never staged.
 */
#include "runs/remote_submission.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "memory/pipeline_run_store.hpp"
#include "pipeline/pyspark_compiler.hpp"
#include "pipeline/sql_compiler.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "query_engine/embedded/shadow_validation.hpp"
#include "run_target/aws_json_call.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/bigquery_target.hpp"
#include "run_target/glue_states.hpp"
#include "run_target/google_credentials.hpp"
#include "run_target/notebook_jobs.hpp"
#include "run_target/script_staging.hpp"
#include "run_target/service_roots.hpp"
#include "run_target/target_configs.hpp"
#include "runs/local_execution.hpp"
#include "runs/remote_jobs.hpp"
#include "runs/run_log.hpp"
#include "sessions/schema_read.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoth::runs {

namespace rt = run_target;

namespace {

// The job id recorded on the run and its one "ok" line. From here on the job exists: a failure
// to record it must not fail the run, which would free the lease while the job writes.
void mark_submitted(const KnowledgeBase& kb, const std::string& run_id, const std::string& job_id,
                    const std::string& message, const Json& detail) {
    try {
        memory::mark_pipeline_run_running(kb, run_id, job_id);
    } catch (const std::exception& e) {
        const std::string failure = message + ", but the run could not be marked running: " + e.what();
        try {
            // The fallback writes the job id alone. With it on the run, a poll can still find the
            // job although the status has not changed.
            memory::record_pipeline_run_job_id(kb, run_id, job_id);
        } catch (const std::exception& again) {
            // Both writes failed, so the message has to carry the job id; false tells the caller
            // that the run holds no id for a poll to follow.
            throw RemoteJobAccepted(failure + "; nor could the job id be recorded: " + again.what() +
                                        ". The run keeps its lease; stop job " + job_id +
                                        " in the service before you cancel the run.",
                                    false);
        }
        throw RemoteJobAccepted(failure + ". The job id is kept on the run, and so is its lease: a poll follows the "
                                          "job to its end, and Cancel stops it.",
                                true);
    }
    // The run is already marked running here, so a lost log line is dropped: letting the exception
    // out would make a started job look like a failed submission.
    try {
        log_run_line(kb, run_id, "info", message, detail.dump());
    } catch (const std::exception&) {
    }
}

std::string pyspark_script(const LocalRun& run, std::string_view kind, const std::string& label) {
    const auto compiled = pipeline::compile_for_pyspark(run.spec, run.schedule, kind);
    if (compiled.runnable) return compiled.script;
    // Compile errors are joined into one message: errors "a" and "b" with the label "Dataproc"
    // give "Pipeline cannot be compiled for Dataproc: a; b".
    std::string errors;
    for (const auto& e : compiled.errors) errors += (errors.empty() ? "" : "; ") + e;
    throw Error("Pipeline cannot be compiled for " + label + ": " + errors);
}

// Only the target's own dataset says whether the script plans: another engine's tables are not
// the ones the job will read.
bool is_target_dataset(const QueryEngine* engine, const rt::BigQueryTargetConfig& config) {
    // The null test comes first because engine_behind is given a reference. The cast looks at what
    // engine_behind returns and yields null for an engine of another type. A true result therefore
    // implies a non-null engine, which bigquery_start_job relies on when it dereferences the
    // pointer.
    const auto* bigquery = engine ? dynamic_cast<const BigQueryEngine*>(&engine_behind(*engine)) : nullptr;
    return bigquery && bigquery->project_id() == config.project_id && bigquery->dataset_id() == config.dataset_id;
}

void shadow_validate(const KnowledgeBase& kb, const std::string& run_id, const QueryEngine& engine,
                     const std::string& script) {
    SchemaInfo schema;
    try {
        schema = read_schema_within_deadline(engine);
    } catch (const std::exception&) {
        return;  // no schema, no check: the service will judge the script
    }
    const auto outcome = validate_sql_against_schema(script, schema);
    const auto* error = std::get_if<ShadowValidationError>(&outcome);
    if (!error) return;
    const std::string message = "shadow_validation_failed: " + error->message;
    // The log line comes before the throw because it carries the error's JSON detail; the thrown
    // Error carries only the message.
    log_run_line(kb, run_id, "error", message, error->to_json().dump());
    throw Error(message);
}

}  // namespace

std::string glue_start_job(const KnowledgeBase& kb, const std::string& run_id, const std::string& config_json) {
    const auto config = rt::parse_glue_config(config_json);
    const std::string region = rt::region_from_str(config.region);
    Json input = {{"JobName", config.job_name}};
    // Without configured arguments the field is left out, so the Glue job runs with its own
    // default arguments.
    if (!config.arguments.empty()) input["Arguments"] = Json(config.arguments);
    const auto job_run_id =
        rt::text_at(rt::aws_json_call(rt::glue_service(), region, "StartJobRun", input), "/JobRunId");
    // Checked before mark_submitted, so an empty id is never recorded on the run: neither a poll
    // nor a stop could use it.
    if (!job_run_id || job_run_id->empty()) throw Error("Glue StartJobRun did not return job_run_id");
    mark_submitted(kb, run_id, *job_run_id, "Glue StartJobRun ok (job_run_id=" + *job_run_id + ")",
                   {{"glue_job_run_id", *job_run_id}});
    return *job_run_id;
}

std::string bigquery_start_job(const KnowledgeBase& kb, const QueryEngine* engine, const LocalRun& run,
                               const std::string& config_json) {
    const auto config = rt::parse_bigquery_config(config_json);
    const std::string script = pipeline::compile_multi_statement_sql(run.spec, run.schedule);
    // Validation comes before the submission, so a script that fails to plan creates no job. It
    // reads the schema through the active engine passed in, while the job itself goes through the
    // engine obtained from the target's configuration.
    if (is_target_dataset(engine, config)) shadow_validate(kb, run.run_id, *engine, script);
    const auto bigquery = rt::bigquery::engine(config);
    Json answer;
    try {
        answer = bigquery->submit_async_query_job(script);
    } catch (const std::exception& e) {
        throw Error(prefixed_once("BigQuery job insert failed: ", e.what()));
    }
    const auto job_id = rt::text_at(answer, "/jobId");
    if (!job_id || job_id->empty()) throw Error("BigQuery submit returned no jobId");
    mark_submitted(kb, run.run_id, *job_id, "BigQuery jobs.insert ok (jobId=" + *job_id + ")",
                   {{"bigquery_job_id", *job_id}, {"script_bytes", script.size()}});
    return *job_id;
}

std::string dataproc_start_batch(const KnowledgeBase& kb, const LocalRun& run, const std::string& config_json) {
    const auto config = rt::parse_dataproc_config(config_json);
    const std::string script = pyspark_script(run, rt::kGcpDataproc, "Dataproc");
    const std::string token = rt::gcp_access_token(config);
    // The same token serves the upload and the create request. The script must be uploaded first,
    // because the batch refers to it by this URI.
    const std::string uri = rt::upload_script_to_gcs(config, token, rt::staged_script_name(run.pipeline_id), script);
    const std::string batch_id = rt::mint_batch_id(config.batch_id_prefix);

    http::Request request;
    request.method = "POST";
    request.url = dataproc_batches_url(config) + "?batchId=" + http::percent_encode(batch_id);
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    request.body = Json{{"pysparkBatch", {{"mainPythonFileUri", uri}}}}.dump();
    request.ca_file = rt::service_roots().ca_file;
    request.timeout = std::chrono::seconds(60);
    rt::send_or_throw(request, "Dataproc create-batch request failed", "Dataproc create-batch HTTP",
                      kDataprocBodyFailure);
    // The answer is a long-running operation; the batch is known by the id minted here.
    mark_submitted(kb, run.run_id, batch_id, "Dataproc CreateBatch ok (batchId=" + batch_id + ")",
                   {{"dataproc_batch_id", batch_id}});
    return batch_id;
}

std::string emr_start_job(const KnowledgeBase& kb, const LocalRun& run, const std::string& config_json) {
    const auto config = rt::parse_emr_serverless_config(config_json);
    const std::string script = pyspark_script(run, rt::kAwsEmrServerless, "EMR Serverless");
    const std::string uri = rt::upload_script_to_s3(config, rt::staged_script_name(run.pipeline_id), script);

    Json body = {{"executionRoleArn", config.execution_role_arn},
                 {"jobDriver", {{"sparkSubmit", {{"entryPoint", uri}}}}}};
    // Unset options are left out of the body rather than sent as null.
    if (config.name) body["name"] = *config.name;
    if (config.configuration_overrides) body["configurationOverrides"] = *config.configuration_overrides;
    // The service uses clientToken to recognise a repeated request. Milliseconds plus a random
    // number, as in "varnoth-1700000000000-42", make it very unlikely that two submissions, even
    // in the same millisecond, are taken for one.
    body["clientToken"] = "varnoth-" + std::to_string(rt::now_ms()) + "-" + std::to_string(rt::random_u32());
    const auto reply = rt::signed_request(config, "POST",
                                          "/applications/" + http::percent_encode(config.application_id) + "/jobruns",
                                          body);
    const auto job_run_id = rt::text_at(emr_answer(reply, "StartJobRun"), "/jobRunId");
    if (!job_run_id || job_run_id->empty()) throw Error("EMR Serverless StartJobRun did not return jobRunId");
    mark_submitted(kb, run.run_id, *job_run_id, "EMR Serverless StartJobRun ok (jobRunId=" + *job_run_id + ")",
                   {{"emr_serverless_job_run_id", *job_run_id}});
    return *job_run_id;
}

}  // namespace varnoth::runs
