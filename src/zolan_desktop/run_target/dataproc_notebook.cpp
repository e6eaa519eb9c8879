/*
 * Submits PySpark jobs to Dataproc over REST and reads back their state for the notebook. Both
 * operations check the ids, build a path with jobs_path, send through send_dataproc, turn a
 * non-success status into an Error with an excerpt of the body, and only then decode the JSON.
 * Polling reduces the service's state with dataproc_notebook_state.
 */
#include "run_target/dataproc_notebook.hpp"

#include "common/error.hpp"
#include "common/http_answer.hpp"
#include "common/redact.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoth::run_target {

namespace {

// Project ids may be domain-scoped ("example.com:proj"); regions and job ids are simpler.
void check_location(const std::string& project, const std::string& region) {
    // These values are joined into the URL path without escaping, so the permitted characters
    // matter: the dot and colon let "example.com:proj" through, while a slash would change the
    // path.
    require_id_chars("Dataproc project", project, "-.:");
    require_id_chars("Dataproc region", region, "-");
}

http::StatusAnswer send_dataproc(const std::string& method, const std::string& path, const std::string& body,
                                 const std::string& access_token, std::chrono::seconds timeout) {
    ServiceRoots roots = service_roots();
    http::Request request;
    request.method = method;
    // One root serves every region; the region appears only in the path, unlike services whose
    // host name depends on it.
    request.url = roots.dataproc + path;
    request.headers = {{"Authorization", "Bearer " + access_token}};
    if (method == "POST") request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    request.ca_file = roots.ca_file;
    request.timeout = timeout;
    return http::send_for_status(request);
}

std::string jobs_path(const std::string& project, const std::string& region) {
    return "/v1/projects/" + project + "/regions/" + region + "/jobs";
}

}  // namespace

std::string submit_dataproc_job(const DataprocJobRequest& job) {
    check_location(job.project, job.region);
    // The cluster and script travel inside the JSON body, not in the path, so they need no id
    // check here.
    Json body = {{"job",
                  {{"placement", {{"clusterName", job.cluster}}},
                   {"pysparkJob", {{"mainPythonFileUri", script_location(job.script, job.script_uri)}}}}}};
    http::StatusAnswer answer = send_dataproc("POST", jobs_path(job.project, job.region) + ":submit", body.dump(),
                                              job.access_token, std::chrono::seconds(30));
    if (!answer.ok()) throw Error("Dataproc submit error " + http::status_line(answer.status) + ": " + answer_excerpt(answer.body));
    // A success status alone is not enough: without a job id the run could never be polled, so
    // that answer is an error as well.
    auto id = text_at(http::decode_json_body(answer), "/reference/jobId");
    if (!id) throw Error("Dataproc did not return a jobId");
    return *id;
}

JobStatus poll_dataproc_job(const std::string& job_id, const std::string& project, const std::string& region,
                            const std::string& access_token) {
    check_location(project, region);
    require_id_chars("Dataproc job id", job_id, "-_");
    http::StatusAnswer answer =
        send_dataproc("GET", jobs_path(project, region) + "/" + job_id, "", access_token, std::chrono::seconds(15));
    if (!answer.ok()) throw Error("Dataproc poll error " + http::status_line(answer.status) + ": " + answer_excerpt(answer.body));
    Json reply = http::decode_json_body(answer);
    // A reply without a state is read as "UNKNOWN", which dataproc_notebook_state maps to
    // "PENDING". The output location and details stay empty when the reply has none.
    return {job_id, dataproc_notebook_state(text_at(reply, "/status/state").value_or("UNKNOWN")),
            text_at(reply, "/driverOutputResourceUri"), text_at(reply, "/status/details")};
}

// A job counts as failed as soon as its cancellation is requested, before the service reports
// CANCELLED. The service's own PENDING maps to "RUNNING"; the notebook's "PENDING" is left for
// states not listed here, so a new service state keeps a job unfinished.
std::string dataproc_notebook_state(const std::string& state) {
    if (state == "DONE") return "SUCCEEDED";
    if (state == "ERROR" || state == "CANCELLED" || state == "CANCEL_PENDING" || state == "CANCEL_STARTED")
        return "FAILED";
    if (state == "RUNNING" || state == "PENDING" || state == "SETUP_DONE") return "RUNNING";
    return "PENDING";
}

}  // namespace varnoth::run_target
