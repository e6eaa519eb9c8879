// Handing a queued run to a remote service. It does not wait for the job: the run is marked
// "running" with the service's job id and keeps its lease until a poll finds the job ended.
// Every failure is thrown as Error for submission to record; nothing here writes "failed".
#pragma once
#include "common/error.hpp"

#include <memory>
#include <string>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
}  // namespace varnoth

namespace varnoth::runs {

struct LocalRun;

// The service accepted the job but the run could not be marked "running" with its id. The job
// runs on, so the run must keep its lease: it is not to be failed. When `job_id_recorded`, the
// run holds the job id (its status unchanged) and the poll follows the job to its end.
class RemoteJobAccepted : public Error {
public:
    RemoteJobAccepted(const std::string& message, bool job_id_recorded)
        : Error(message), job_id_recorded(job_id_recorded) {}
    bool job_id_recorded;
};

// Starts the target's existing Glue job by name (with its configured arguments); the spec itself
// is not sent. Returns the job run id. Throws Error with the configuration's or the service's text.
std::string glue_start_job(const KnowledgeBase& kb, const std::string& run_id, const std::string& config_json);

// The spec as one multi-statement SQL script, inserted as an asynchronous query job. When the
// active engine is a BigQuery engine of the target's own project and dataset, the script is first
// planned against that dataset's schema; a planning error is logged and stops the submission.
// Returns the job id.
std::string bigquery_start_job(const KnowledgeBase& kb, const QueryEngine* engine, const LocalRun& run,
                               const std::string& config_json);

// The spec as a PySpark program staged in Cloud Storage and started as a Dataproc Serverless
// batch with a freshly minted id, which is returned.
std::string dataproc_start_batch(const KnowledgeBase& kb, const LocalRun& run, const std::string& config_json);

// The spec as a PySpark program staged in S3 and started as an EMR Serverless job run. Returns
// the service's job run id.
std::string emr_start_job(const KnowledgeBase& kb, const LocalRun& run, const std::string& config_json);

}  // namespace varnoth::runs
