// Handing a queued run to a remote service. It does not wait for the job: the run is marked
// "running" with the service's job id and keeps its lease until a poll finds the job ended.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

// Starts the target's existing Glue job by name (with its configured arguments); the spec itself
// is not sent. Returns the job run id. Throws Error with the configuration's or the service's text.
std::string glue_start_job(const KnowledgeBase& kb, const std::string& run_id, const std::string& config_json);

}  // namespace varnoth::runs
