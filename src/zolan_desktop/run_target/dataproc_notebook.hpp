// The notebook's Dataproc jobs: submit a PySpark script to an existing cluster and read the job's
// state, with the bearer token the caller passes. Project, region and job id are checked against
// the service's id characters before anything is sent.
#pragma once
#include "run_target/notebook_jobs.hpp"

#include <optional>
#include <string>

namespace varnoth::run_target {

struct DataprocJobRequest {
    std::string script;
    std::optional<std::string> script_uri;
    std::string project;
    std::string region;
    std::string cluster;
    std::string access_token;
};

// The job id.
std::string submit_dataproc_job(const DataprocJobRequest& job);
JobStatus poll_dataproc_job(const std::string& job_id, const std::string& project, const std::string& region,
                            const std::string& access_token);

std::string dataproc_notebook_state(const std::string& state);

}  // namespace varnoth::run_target
