#include "runs/remote_submission.hpp"

#include "common/error.hpp"
#include "memory/pipeline_run_store.hpp"
#include "run_target/aws_json_call.hpp"
#include "run_target/notebook_jobs.hpp"
#include "run_target/glue_states.hpp"
#include "run_target/target_configs.hpp"
#include "runs/run_log.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::runs {

std::string glue_start_job(const KnowledgeBase& kb, const std::string& run_id, const std::string& config_json) {
    const auto config = run_target::parse_glue_config(config_json);
    const std::string region = run_target::region_from_str(config.region);
    Json input = {{"JobName", config.job_name}};
    if (!config.arguments.empty()) input["Arguments"] = Json(config.arguments);
    const auto job_run_id =
        run_target::text_at(run_target::aws_json_call(run_target::glue_service(), region, "StartJobRun", input), "/JobRunId");
    if (!job_run_id || job_run_id->empty()) throw Error("Glue StartJobRun did not return job_run_id");
    memory::mark_pipeline_run_running(kb, run_id, *job_run_id);
    log_run_line(kb, run_id, "info", "Glue StartJobRun ok (job_run_id=" + *job_run_id + ")",
                 Json{{"glue_job_run_id", *job_run_id}}.dump());
    return *job_run_id;
}

}  // namespace varnoth::runs
