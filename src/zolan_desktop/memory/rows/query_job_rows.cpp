/*
 * Lists the fields of the job audit and checkpoint records for the shared record code. Both
 * schemas are built on first use and stay constant, and job_id is text in both, which lets
 * checkpoints be matched to their job.
 */
#include "zolan_desktop/memory/rows/query_job_rows.hpp"

namespace varnoth::memory {

const RecordSchema<QueryJobAuditRow>& QueryJobAuditRow::schema() {
    using R = QueryJobAuditRow;
    // created_at_ms is a required integer, but the start, the finish and the three durations are
    // optional, since a job still waiting has none of them. updated_at is text, so it cannot be
    // compared directly with the _ms fields.
    static const RecordSchema<R> s("QueryJobAuditRow", KeyStyle::snake_case,
                                   {
                                       {"job_id", &R::job_id},
                                       {"status", &R::status},
                                       {"sql_preview", &R::sql_preview},
                                       {"created_at_ms", &R::created_at_ms},
                                       {"started_at_ms", &R::started_at_ms},
                                       {"finished_at_ms", &R::finished_at_ms},
                                       {"queue_wait_ms", &R::queue_wait_ms},
                                       {"execution_ms", &R::execution_ms},
                                       {"total_duration_ms", &R::total_duration_ms},
                                       {"error", &R::error},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<QueryJobCheckpointRow>& QueryJobCheckpointRow::schema() {
    using R = QueryJobCheckpointRow;
    // A checkpoint has its own integer id, and detail_json is optional text that is not parsed
    // here.
    static const RecordSchema<R> s("QueryJobCheckpointRow", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"job_id", &R::job_id},
                                       {"checkpoint_name", &R::checkpoint_name},
                                       {"status", &R::status},
                                       {"detail_json", &R::detail_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
