// A remote run's job on its service: how it stands (one request, its state word reduced to a
// lifecycle update) and the one stop request a cancel sends. Readers never write or log; an
// unlisted state word is Failed with a message naming it.
#pragma once
#include "common/json.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/glue_states.hpp"
#include "run_target/target_configs.hpp"

#include <string>
#include <string_view>

namespace varnoth::runs {

struct RemoteLifecycleUpdate {
    enum class Kind { Running, Queued, Succeeded, Failed, Cancelled };
    Kind kind = Kind::Running;
    std::string message;  // Failed only
};

// The state words of each service, mapped exactly and case-sensitively. A BigQuery job that is
// DONE failed when it reports an error result, even one without a message or a reason.
RemoteLifecycleUpdate bigquery_lifecycle(std::string_view state, std::string_view error_message,
                                         std::string_view error_reason, bool error_result = false);
RemoteLifecycleUpdate emr_lifecycle(std::string_view state, std::string_view state_details);
RemoteLifecycleUpdate dataproc_lifecycle(std::string_view state, std::string_view state_message);

// Each throws Error with the texts of the service's failures.
RemoteLifecycleUpdate bigquery_poll_job(const run_target::BigQueryTargetConfig& config, const std::string& job_id);
RemoteLifecycleUpdate emr_poll_job(const run_target::EmrServerlessTargetConfig& config, const std::string& job_run_id);
RemoteLifecycleUpdate dataproc_poll_batch(const run_target::DataprocTargetConfig& config, const std::string& batch_id);
run_target::GlueLifecycleState glue_poll_job(const run_target::GlueTargetConfig& config, const std::string& job_run_id);

// The JSON answer of an EMR Serverless call; throws Error "EMR Serverless {operation} HTTP
// {status}: {body}" for a status outside 2xx, or parse_answer's error for a body that is not JSON.
Json emr_answer(const run_target::ServiceReply& reply, std::string_view operation);

// The prefix of every Dataproc answer whose body could not be read.
inline constexpr const char* kDataprocBodyFailure = "read Dataproc response body";

// The target's Dataproc batches collection: ".../v1/projects/{project}/locations/{region}/batches".
std::string dataproc_batches_url(const run_target::DataprocTargetConfig& config);

// "{prefix}{text}", unless the text already begins with the prefix (the BigQuery engine prefixes
// some of its own failures with the same words).
std::string prefixed_once(const std::string& prefix, const std::string& text);

// The stop request of `kind` for the job, given the target's merged config_json. Throws Error on
// any failure, an answer outside 2xx included: only a stop the service took counts as sent.
void stop_remote_job(std::string_view kind, const std::string& config_json, const std::string& job_id);

}  // namespace varnoth::runs
