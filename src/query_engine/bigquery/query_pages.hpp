// A synchronous query through jobs.query, finished the way the service expects: while the answer
// says the job is not complete, wait on jobs.getQueryResults; then follow every pageToken until
// the last page, or until the rows the caller keeps are in. Errors listed inside a success answer
// fail the query. A job that never completes, or pages that never end, stop at the query's follow
// limits.
#pragma once
#include "query_engine/bigquery/bigquery_client.hpp"
#include "query_engine/paged_rows.hpp"
#include "query_engine/records.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace varnoth::bigquery {

struct QueryTarget {
    std::string project_id;
    std::string dataset_id;
    std::string location;
    std::chrono::milliseconds results_wait{10000};
    FollowLimits follow = result_paging_limits();
};

// The jobs.query body: defaultDataset, location, query, useLegacySql (in that order).
Json query_request_body(const QueryTarget& target, std::string_view sql);

// Gives the columns, from the answer's top-level schema fields, and hands each row (its cells'
// `v` unchanged, null when absent) to `take` until it wants no more. Throws RequestFailed, or
// FollowStopped; on that or a cancel (QueryCancelled), asks the service to cancel the job, without
// waiting for its answer.
std::vector<std::string> run_query(Client& client, const QueryTarget& target, std::string_view sql,
                                   const CancelToken& cancel, const TakeRow& take);

// Throws RequestFailed naming the first error when `answer` lists errors (`errors`, or a
// `status.errorResult`).
void check_answer_errors(const Json& answer);

}  // namespace varnoth::bigquery
