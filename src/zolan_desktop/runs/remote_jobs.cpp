/*
 * Asks a remote service how one job stands, or sends it a stop request. Each poll function makes
 * its request with the target's configuration, pulls the state word and failure text out of the
 * answer, and passes them to a lifecycle function that does no input or output of its own. Glue
 * differs in that rt::glue_lifecycle_state does its mapping. Nothing is kept between calls, so
 * none depends on an earlier one. Failed requests leave as exceptions and are not turned into a
 * Failed update.
 */
#include "runs/remote_jobs.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/redact.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "run_target/aws_json_call.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/bigquery_target.hpp"
#include "run_target/glue_notebook.hpp"
#include "run_target/google_credentials.hpp"
#include "run_target/notebook_jobs.hpp"
#include "run_target/script_staging.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::runs {

namespace {

using Kind = RemoteLifecycleUpdate::Kind;
namespace rt = run_target;

// An absent value becomes an empty string. The lifecycle functions read an empty state as queued,
// and an empty failure text as a cue for their own wording.
std::string text_or_empty(const Json& doc, const std::string& pointer) {
    return rt::text_at(doc, pointer).value_or("");
}

RemoteLifecycleUpdate failed(std::string message) { return {Kind::Failed, std::move(message)}; }

std::string emr_path(const rt::EmrServerlessTargetConfig& config, const std::string& job_run_id) {
    // Ids are percent-encoded because each is one path segment: a raw slash or question mark would
    // change which resource the URL names.
    return "/applications/" + http::percent_encode(config.application_id) + "/jobruns/" +
           http::percent_encode(job_run_id);
}

std::string dataproc_url(const rt::DataprocTargetConfig& config, const std::string& batch_id) {
    return dataproc_batches_url(config) + "/" + http::percent_encode(batch_id);
}

http::Request dataproc_request(const rt::DataprocTargetConfig& config, const std::string& method,
                               const std::string& batch_id) {
    const std::string token = rt::gcp_access_token(config);
    http::Request request;
    request.method = method;
    request.url = dataproc_url(config, batch_id);
    request.headers = {{"Authorization", "Bearer " + token}};
    request.ca_file = rt::service_roots().ca_file;
    return request;
}

}  // namespace

std::string dataproc_batches_url(const rt::DataprocTargetConfig& config) {
    return rt::service_roots().dataproc + "/v1/projects/" + http::percent_encode(config.project_id) + "/locations/" +
           http::percent_encode(config.region) + "/batches";
}

// rfind with position 0 tests only the start of the text, so the prefix appearing later does not
// count. With the prefix "BigQuery get_job failed: ", "timeout" becomes "BigQuery get_job failed:
// timeout", and passing that result in again returns it unchanged.
std::string prefixed_once(const std::string& prefix, const std::string& text) {
    return text.rfind(prefix, 0) == 0 ? text : prefix + text;
}

RemoteLifecycleUpdate bigquery_lifecycle(std::string_view state, std::string_view error_message,
                                         std::string_view error_reason, bool error_result) {
    // An empty state counts as queued, so an answer without a state word leaves the job pending
    // rather than failed.
    if (state.empty() || state == "PENDING") return {Kind::Queued, ""};
    if (state == "RUNNING") return {Kind::Running, ""};
    if (state == "DONE") {
        // DONE covers success, failure and cancellation alike, so the error fields decide. Reason
        // "stopped" is Cancelled even when a message came too; reason "quotaExceeded" with no
        // message is Failed with the text "quotaExceeded"; error_result true with both texts empty
        // gets the fixed sentence.
        const bool reported = error_result || !error_message.empty() || !error_reason.empty();
        if (!reported) return {Kind::Succeeded, ""};
        if (error_reason == "stopped") return {Kind::Cancelled, ""};
        if (error_message.empty() && error_reason.empty())
            return failed("BigQuery job failed; its error result gives no message");
        return failed(std::string(error_message.empty() ? error_reason : error_message));
    }
    return failed("Unhandled BigQuery state: " + std::string(state));
}

RemoteLifecycleUpdate emr_lifecycle(std::string_view state, std::string_view state_details) {
    if (state.empty() || state == "PENDING" || state == "SUBMITTED" || state == "SCHEDULED") return {Kind::Queued, ""};
    // CANCELLING is still running: the job has not ended yet, and only CANCELLED reports it as
    // cancelled.
    if (state == "RUNNING" || state == "CANCELLING") return {Kind::Running, ""};
    if (state == "SUCCESS") return {Kind::Succeeded, ""};
    if (state == "CANCELLED") return {Kind::Cancelled, ""};
    if (state == "FAILED") return failed(state_details.empty() ? "EMR Serverless job failed" : std::string(state_details));
    return failed("Unhandled EMR Serverless state: " + std::string(state));
}

RemoteLifecycleUpdate dataproc_lifecycle(std::string_view state, std::string_view state_message) {
    if (state.empty() || state == "PENDING") return {Kind::Queued, ""};
    if (state == "RUNNING" || state == "CANCELLING") return {Kind::Running, ""};
    if (state == "SUCCEEDED") return {Kind::Succeeded, ""};
    if (state == "CANCELLED") return {Kind::Cancelled, ""};
    if (state == "FAILED") return failed(state_message.empty() ? "Dataproc batch failed" : std::string(state_message));
    return failed("Unhandled Dataproc state: " + std::string(state));
}

RemoteLifecycleUpdate bigquery_poll_job(const rt::BigQueryTargetConfig& config, const std::string& job_id) {
    auto engine = rt::bigquery::engine(config);
    Json status;
    try {
        status = engine->get_job_status_json(job_id);
    } catch (const Error& e) {
        throw Error(prefixed_once("BigQuery get_job failed: ", e.what()));
    }
    // A state that is missing or not a string reads as empty and so as queued. It is taken from
    // the top level of the engine's answer, while the error result is nested under status.
    const std::string state = status.is_object() && status.contains("state") && status["state"].is_string()
                                  ? status["state"].get<std::string>()
                                  : "";
    // The contains test must come before the index: on this non-const document, operator[] with a
    // pointer would add a missing entry as null. An explicit null counts as no error result.
    const Json::json_pointer error_result("/status/errorResult");
    return bigquery_lifecycle(state, text_or_empty(status, "/status/errorResult/message"),
                              text_or_empty(status, "/status/errorResult/reason"),
                              status.contains(error_result) && !status[error_result].is_null());
}

namespace {

// Checks the status alone, so a stop request can use it without needing a JSON body in the reply.
void require_emr_success(const rt::ServiceReply& reply, std::string_view operation) {
    if (reply.status < 200 || reply.status > 299)
        throw Error("EMR Serverless " + std::string(operation) + " HTTP " + std::to_string(reply.status) + ": " +
                    answer_excerpt(reply.body));
}

}  // namespace

Json emr_answer(const rt::ServiceReply& reply, std::string_view operation) {
    // The status is checked before the body is parsed, so a 502 with an HTML page is reported as
    // HTTP 502, not as invalid JSON.
    require_emr_success(reply, operation);
    return rt::parse_answer(reply.body);
}

RemoteLifecycleUpdate emr_poll_job(const rt::EmrServerlessTargetConfig& config, const std::string& job_run_id) {
    const auto reply = rt::signed_request(config, "GET", emr_path(config, job_run_id), std::nullopt);
    const Json doc = emr_answer(reply, "GetJobRun");
    return emr_lifecycle(text_or_empty(doc, "/jobRun/state"), text_or_empty(doc, "/jobRun/stateDetails"));
}

RemoteLifecycleUpdate dataproc_poll_batch(const rt::DataprocTargetConfig& config, const std::string& batch_id) {
    const http::Response response = rt::send_or_throw(dataproc_request(config, "GET", batch_id),
                                                      "Dataproc get-batch request failed", "Dataproc get-batch HTTP",
                                                      kDataprocBodyFailure);
    const Json doc = rt::parse_answer(response.body);
    return dataproc_lifecycle(text_or_empty(doc, "/state"), text_or_empty(doc, "/stateMessage"));
}

rt::GlueLifecycleState glue_poll_job(const rt::GlueTargetConfig& config, const std::string& job_run_id) {
    const auto run = rt::glue_get_job_run(rt::region_from_str(config.region), config.job_name, job_run_id);
    if (!run) throw Error("Glue GetJobRun missing job_run");
    return rt::glue_lifecycle_state(text_or_empty(*run, "/JobRunState"), text_or_empty(*run, "/ErrorMessage"));
}

// The kind picks both the parser for config_json and the request, so config_json must belong to
// that kind.
void stop_remote_job(std::string_view kind, const std::string& config_json, const std::string& job_id) {
    if (kind == rt::kAwsGlue) {
        const auto config = rt::parse_glue_config(config_json);
        rt::aws_json_call(rt::glue_service(), rt::region_from_str(config.region), "BatchStopJobRun",
                          {{"JobName", config.job_name}, {"JobRunIds", Json::array({job_id})}});
    } else if (kind == rt::kGcpBigQuery) {
        rt::bigquery::engine(rt::parse_bigquery_config(config_json))->cancel_job_status_json(job_id);
    } else if (kind == rt::kAwsEmrServerless) {
        const auto config = rt::parse_emr_serverless_config(config_json);
        // The reply's body is not parsed; the status alone tells whether the request was taken.
        require_emr_success(rt::signed_request(config, "DELETE", emr_path(config, job_id), std::nullopt),
                            "CancelJobRun");
    } else if (kind == rt::kGcpDataproc) {
        rt::send_or_throw(dataproc_request(rt::parse_dataproc_config(config_json), "DELETE", job_id),
                          "Dataproc delete-batch request failed", "Dataproc delete-batch HTTP", kDataprocBodyFailure);
    }
}

}  // namespace varnoth::runs
