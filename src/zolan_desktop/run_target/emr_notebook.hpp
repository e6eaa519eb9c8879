// The notebook's EMR Serverless jobs: start a job run of a script on an existing application and
// read its state. Signed with the notebook stack; credentials from the environment, else the
// shared credentials file. The region and ids are checked before anything is sent.
#pragma once
#include "run_target/notebook_jobs.hpp"

#include <optional>
#include <string>

namespace varnoth::run_target {

struct EmrJobRequest {
    std::string script;
    std::optional<std::string> script_uri;
    std::string app_id;
    std::string region;
    std::string role_arn;
};

// The job run id.
std::string submit_emr_job(const EmrJobRequest& job);
JobStatus poll_emr_job(const std::string& job_run_id, const std::string& app_id, const std::string& region);

// EMR Serverless state to the notebook's four states.
std::string emr_notebook_state(const std::string& state);

}  // namespace varnoth::run_target
