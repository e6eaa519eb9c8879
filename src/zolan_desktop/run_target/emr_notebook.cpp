/*
 * Starts EMR Serverless job runs and reads their state for the notebook. Each operation loads the
 * credentials afresh, checks the ids that go into the path, and calls send_signed, which signs and
 * sends in one step with a single time reading. A non-success status becomes an Error before the
 * body is decoded, and emr_notebook_state reduces the service's state to the notebook's own.
 */
#include "run_target/emr_notebook.hpp"

#include "common/error.hpp"
#include "common/http_answer.hpp"
#include "common/redact.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoth::run_target {

namespace {

// EMR Serverless application and job-run ids are letters and digits only.
void check_id(std::string_view what, const std::string& id) { require_id_chars(what, id, ""); }

// The payload passed in is both signed and sent, so callers serialise it once. For a GET it is the
// empty string, which is still hashed into the signature.
http::StatusAnswer send_signed(const AwsSigningCredentials& credentials, const std::string& method,
                               const std::string& region, const std::string& path, const std::string& payload,
                               std::chrono::seconds timeout) {
    ServiceRoots roots = service_roots();
    std::string root = regional_root(roots.emr_serverless, region);
    // Taken from the root used for the URL, so the signed host cannot differ from the one
    // contacted.
    std::string host = authority_of(root);
    auto [date_stamp, amz_date] = aws_now();
    std::string authorization =
        sigv4_auth(credentials, region, "emr-serverless", method, host, path, payload, date_stamp, amz_date);

    http::Request request;
    request.method = method;
    request.url = root + path;
    // The first three must repeat what sigv4_auth signed, value for value; a changed content type
    // or a second clock reading would make the service refuse the request.
    request.headers = {{"content-type", "application/json"},
                       {"host", host},
                       {"x-amz-date", amz_date},
                       {"Authorization", authorization}};
    // sigv4_auth already signed this header when a token exists, so leaving it out here would
    // invalidate the signature of temporary credentials.
    if (credentials.session_token) request.headers.emplace_back("x-amz-security-token", *credentials.session_token);
    request.body = payload;
    request.ca_file = roots.ca_file;
    request.timeout = timeout;
    return http::send_for_status(request);
}

}  // namespace

std::string submit_emr_job(const EmrJobRequest& job) {
    AwsSigningCredentials credentials = load_aws_credentials();  // its error comes first
    check_id("EMR Serverless application id", job.app_id);
    // The client token is what the service uses to recognise a repeated request. It is built anew
    // on each call from the time and a random number, for example "varnoth-1700000000000-42", so
    // calling this function twice starts two job runs rather than returning the first one.
    Json body = {{"executionRoleArn", job.role_arn},
                 {"jobDriver",
                  {{"sparkSubmit",
                    {{"entryPoint", script_location(job.script, job.script_uri)},
                     {"sparkSubmitParameters", "--conf spark.submit.pyFiles=local:///dev/stdin"}}}}},
                 {"configurationOverrides", Json::object()},
                 {"clientToken", "varnoth-" + std::to_string(now_ms()) + "-" + std::to_string(random_u32())}};
    http::StatusAnswer answer =
        send_signed(credentials, "POST", job.region, "/applications/" + job.app_id + "/jobruns", body.dump(), std::chrono::seconds(30));
    if (!answer.ok()) throw Error("EMR API error " + http::status_line(answer.status) + ": " + answer_excerpt(answer.body));
    auto id = text_at(http::decode_json_body(answer), "/jobRunId");
    // Without the run id the job could not be polled, so a success status that lacks one is still
    // reported as an error.
    if (!id) throw Error("EMR did not return a jobRunId");
    return *id;
}

JobStatus poll_emr_job(const std::string& job_run_id, const std::string& app_id, const std::string& region) {
    AwsSigningCredentials credentials = load_aws_credentials();
    check_id("EMR Serverless application id", app_id);
    check_id("EMR Serverless job run id", job_run_id);
    // Reading a state gets 15 seconds, half the time allowed for a submit.
    http::StatusAnswer answer = send_signed(credentials, "GET", region, "/applications/" + app_id + "/jobruns/" + job_run_id,
                                            "", std::chrono::seconds(15));
    if (!answer.ok()) throw Error("EMR poll error " + http::status_line(answer.status) + ": " + answer_excerpt(answer.body));
    Json reply = http::decode_json_body(answer);
    // The caller's own run id is returned, not one read from the reply. A missing state becomes
    // "UNKNOWN" and so ends as "PENDING".
    return {job_run_id, emr_notebook_state(text_at(reply, "/jobRun/state").value_or("UNKNOWN")),
            text_at(reply, "/jobRun/logUri"), text_at(reply, "/jobRun/stateDetails")};
}

// Matching is exact and case-sensitive. Runs that are accepted but not yet started, such as
// SUBMITTED or SCHEDULED, already show as "RUNNING"; a state not listed here falls to "PENDING",
// so it is never taken for a finished run.
std::string emr_notebook_state(const std::string& state) {
    if (state == "SUCCESS") return "SUCCEEDED";
    if (state == "FAILED" || state == "CANCELLED") return "FAILED";
    if (state == "RUNNING" || state == "PENDING" || state == "SCHEDULED" || state == "SUBMITTED") return "RUNNING";
    return "PENDING";
}

}  // namespace varnoth::run_target
