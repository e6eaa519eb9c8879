// The notebook's Glue jobs: start a run of an existing Glue job with the script as its one
// argument, and read the run's state. The region must be one the Glue client knows; a name that
// does not parse is refused rather than sent to another region.
#pragma once
#include "run_target/notebook_jobs.hpp"

#include <map>
#include <optional>
#include <string>

namespace varnoth::run_target {

// StartJobRun; the run id, or nothing when the answer carries none.
std::optional<std::string> glue_start_job_run(const std::string& region, const std::string& job_name,
                                              const std::map<std::string, std::string>& arguments);
// GetJobRun without predecessors; the JobRun object, or nothing when the answer has none.
std::optional<Json> glue_get_job_run(const std::string& region, const std::string& job_name,
                                     const std::string& run_id);

// The run id.
std::string submit_glue_job(const std::string& script, const std::optional<std::string>& script_uri,
                            const std::string& job_name, const std::string& region);
JobStatus poll_glue_job(const std::string& run_id, const std::string& job_name, const std::string& region);

std::string glue_notebook_state(const std::string& state);

}  // namespace varnoth::run_target
