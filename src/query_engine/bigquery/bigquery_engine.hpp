// The query engine of Google BigQuery. It holds three texts (project, dataset, service-account key
// JSON) and caches nothing: every operation builds its own authenticated client, looks the
// dataset's location up, then sends its own requests. A blank key means application-default
// credentials.
#pragma once
#include "query_engine/bigquery/bigquery_client.hpp"
#include "query_engine/bigquery/query_pages.hpp"
#include "query_engine/engine.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

// What a BigQuery dry run reports: the bytes the query would process, or the service's refusal.
struct BigQueryDryRunEstimate {
    bool ok = false;
    std::optional<std::string> error;
    int64_t estimated_bytes = 0;
};

class BigQueryEngine : public QueryEngine {
public:
    // Throws "Bad service account key: {}" when a non-blank key is not a service-account key.
    // Sends nothing and reads no credential file.
    BigQueryEngine(std::string project_id, std::string dataset_id, std::string service_account_key_json,
                   bigquery::Endpoints endpoints = bigquery::default_endpoints());

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    // These follow no further page once the rows they keep are in.
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                      const CancelToken& cancel = CancelToken()) const override;
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel = CancelToken()) const override;
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel = CancelToken()) const override;
    // Follows every page, dropping each page's rows once counted.
    RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    // Catalog and schema are ignored: the engine's own dataset is listed.
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;
    std::string_view engine_kind() const override;

    // "Bad service account key: {}", "Failed to create BigQuery client: {}" or
    // "Failed to create BigQuery client from ADC: {}".
    std::unique_ptr<bigquery::Client> get_client() const;
    // The dataset's location ("US" when it has none); "Failed to get dataset location: {}".
    std::string get_location(const bigquery::Client& client, const CancelToken& cancel = CancelToken()) const;

    // Asynchronous batch jobs: summaries as JSON objects (see bigquery_jobs.cpp).
    Json submit_async_query_job(std::string_view sql, const CancelToken& cancel = CancelToken()) const;
    Json get_job_status_json(std::string_view job_id, const CancelToken& cancel = CancelToken()) const;
    Json cancel_job_status_json(std::string_view job_id, const CancelToken& cancel = CancelToken()) const;

    // One dry-run job: the service's byte estimate or its refusal. Throws
    // "BigQuery dry-run HTTP error: {}" when no answer arrives, and Error when the success answer
    // cannot be read (an unreadable estimate is never reported as zero bytes).
    BigQueryDryRunEstimate dry_run(std::string_view sql, const std::optional<std::string>& dataset_id,
                                   const CancelToken& cancel = CancelToken()) const;

    const std::string& project_id() const { return project_id_; }
    const std::string& dataset_id() const { return dataset_id_; }

private:
    std::string project_path() const;
    bigquery::QueryTarget query_target(const bigquery::Client& client, const CancelToken& cancel) const;
    // One query's rows into `taker` (FirstRows, CappedRows, CountedRows), its pages followed within
    // `follow`; a failure's text starts with `failure`.
    template <class Taker>
    auto run(std::string_view sql, const CancelToken& cancel, Taker taker, const char* failure,
             const FollowLimits& follow) const;

    std::string project_id_;
    std::string dataset_id_;
    std::string service_account_key_json_;
    bigquery::Endpoints endpoints_;
};

// US dollars at $5 per TiB (2^40 bytes), unrounded.
double bigquery_cost_usd_proxy(int64_t bytes);

}  // namespace varnoth
