// A synchronous query through jobs.query, finished the way the service expects: while the answer
// says the job is not complete, wait on jobs.getQueryResults; then follow every pageToken until
// the last page. Errors listed inside a success answer fail the query.
#pragma once
#include "query_engine/bigquery/bigquery_client.hpp"
#include "query_engine/records.hpp"

#include <string>
#include <string_view>

namespace varnoth::bigquery {

struct QueryTarget {
    std::string project_id;
    std::string dataset_id;
    std::string location;
    std::chrono::milliseconds results_wait{10000};
};

// The jobs.query body: defaultDataset, location, query, useLegacySql (in that order).
Json query_request_body(const QueryTarget& target, std::string_view sql);

// Columns from the answer's top-level schema fields, every row's cells' `v` unchanged (null when
// absent). Throws RequestFailed; on cancel, asks the service to cancel the job and throws
// QueryCancelled.
QueryResult run_query(const Client& client, const QueryTarget& target, std::string_view sql,
                      const CancelToken& cancel);

// Throws RequestFailed naming the first error when `answer` lists errors (`errors`, or a
// `status.errorResult`).
void check_answer_errors(const Json& answer);

}  // namespace varnoth::bigquery
