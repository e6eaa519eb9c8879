/*
 * Starts and reads runs of existing Glue jobs through the AWS JSON call. The two lower functions
 * wrap one operation each and return nothing when the answer lacks the expected part;
 * submit_glue_job and poll_glue_job validate the region first, call them, and turn that absence
 * into an Error.
 */
#include "run_target/glue_notebook.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "run_target/aws_json_call.hpp"
#include "run_target/glue_states.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::run_target {

std::optional<std::string> glue_start_job_run(const std::string& region, const std::string& job_name,
                                              const std::map<std::string, std::string>& arguments) {
    Json input = {{"JobName", job_name}, {"Arguments", Json(arguments)}};
    return text_at(aws_json_call(glue_service(), region, "StartJobRun", input), "/JobRunId");
}

std::optional<Json> glue_get_job_run(const std::string& region, const std::string& job_name,
                                     const std::string& run_id) {
    Json input = {{"JobName", job_name}, {"RunId", run_id}, {"PredecessorsIncluded", false}};
    Json answer = aws_json_call(glue_service(), region, "GetJobRun", input);
    // The shape is checked before indexing, so a JobRun that is missing, null or not an object
    // gives nothing instead of a JSON error.
    if (!answer.is_object() || !answer.contains("JobRun") || !answer["JobRun"].is_object()) return std::nullopt;
    return answer["JobRun"];
}

std::string submit_glue_job(const std::string& script, const std::optional<std::string>& script_uri,
                            const std::string& job_name, const std::string& region) {
    std::string glue_region = region_from_str(region);
    std::map<std::string, std::string> arguments;
    // The view points into script_uri and is copied before it is stored. A URI of only spaces
    // trims to empty and counts as absent, so the inline script is sent; exactly one of the two
    // arguments is ever set.
    std::string_view uri = script_uri ? text::trim(*script_uri) : std::string_view();
    if (!uri.empty())
        arguments["--zolan_script_uri"] = std::string(uri);
    else
        arguments["--zolan_inline_script"] = script;
    auto run_id = glue_start_job_run(glue_region, job_name, arguments);
    if (!run_id) throw Error("Glue did not return a run ID");
    return *run_id;
}

JobStatus poll_glue_job(const std::string& run_id, const std::string& job_name, const std::string& region) {
    auto run = glue_get_job_run(region_from_str(region), job_name, run_id);
    if (!run) throw Error("Glue returned no job run");
    // A run without a state is passed on as an empty string, which glue_notebook_state maps to
    // "PENDING".
    return {run_id, glue_notebook_state(text_at(*run, "/JobRunState").value_or("")), text_at(*run, "/LogGroupName"),
            text_at(*run, "/ErrorMessage")};
}

// STOPPING still counts as "RUNNING" because the run has not ended yet; only STOPPED makes it
// "FAILED". Unlisted states give "PENDING".
std::string glue_notebook_state(const std::string& state) {
    if (state == "SUCCEEDED") return "SUCCEEDED";
    if (state == "FAILED" || state == "ERROR" || state == "TIMEOUT" || state == "STOPPED") return "FAILED";
    if (state == "RUNNING" || state == "STARTING" || state == "STOPPING") return "RUNNING";
    return "PENDING";
}

}  // namespace varnoth::run_target
