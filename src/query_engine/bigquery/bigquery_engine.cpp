/*
 * Runs queries against one BigQuery dataset and returns rows, counts or a table listing. The query
 * and schema methods all go through `run`, which gets a client, looks up the dataset's location
 * and lets `run_query` push rows into a taker; they differ in the SQL, the taker, the failure
 * prefix and the follow limits they pass. Errors from each stage come out as `Error` with that
 * stage's prefix, while a cancel passes through unchanged.
 */
#include "query_engine/bigquery/bigquery_engine.hpp"

#include "query_engine/bigquery/information_schema.hpp"
#include "query_engine/bigquery/query_pages.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace varnoth {

namespace {

// An empty text is blank too, as the search then finds nothing. A key of only spaces or newlines
// therefore selects application-default credentials.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string wrapped(const char* prefix, const std::exception& e) { return std::string(prefix) + e.what(); }

constexpr const char* kExecutionFailed = "BigQuery execution failed: ";

}  // namespace

// The check reads the member, because the parameter has already been moved from. A malformed key
// thus fails here and not at the first query.
BigQueryEngine::BigQueryEngine(std::string project_id, std::string dataset_id, std::string service_account_key_json,
                               bigquery::Endpoints endpoints)
    : project_id_(std::move(project_id)),
      dataset_id_(std::move(dataset_id)),
      service_account_key_json_(std::move(service_account_key_json)),
      endpoints_(std::move(endpoints)) {
    // Only validates: the key is parsed again by every client.
    if (!is_blank(service_account_key_json_)) google::ServiceAccountKey::parse(service_account_key_json_);
}

std::string_view BigQueryEngine::engine_kind() const { return kinds::kBigQuery; }

std::string BigQueryEngine::project_path() const { return "/projects/" + bigquery::encode_path_id(project_id_); }

std::unique_ptr<bigquery::Client> BigQueryEngine::get_client() const {
    std::string scope(google::kBigQueryScope);
    if (is_blank(service_account_key_json_)) {
        try {
            return std::make_unique<bigquery::Client>(
                google::application_default_source(endpoints_.env, scope, endpoints_.auth), endpoints_);
        } catch (const std::exception& e) {
            throw Error(wrapped("Failed to create BigQuery client from ADC: ", e));
        }
    }
    // Parsed outside the `try`, so a bad key keeps its own message and gains no client-creation
    // prefix.
    auto key = google::ServiceAccountKey::parse(service_account_key_json_);
    try {
        return std::make_unique<bigquery::Client>(google::service_account_source(key, scope, endpoints_.auth),
                                                  endpoints_, key.secrets());
    } catch (const std::exception& e) {
        throw Error(wrapped("Failed to create BigQuery client: ", e));
    }
}

// Costs one request to the service, for the location. The values are matched to `QueryTarget` by
// position, so their order must follow its fields.
bigquery::QueryTarget BigQueryEngine::query_target(const bigquery::Client& client, const CancelToken& cancel) const {
    return {project_id_, dataset_id_, get_location(client, cancel), endpoints_.results_wait, endpoints_.follow};
}

std::string BigQueryEngine::get_location(const bigquery::Client& client, const CancelToken& cancel) const {
    try {
        Json dataset = client.get(project_path() + "/datasets/" + bigquery::encode_path_id(dataset_id_), {}, cancel);
        auto location = dataset.find("location");
        if (location == dataset.end() || location->is_null()) return "US";
        // Caught by the general handler below, so the caller sees this text after the "Failed to
        // get dataset location: " prefix.
        if (!location->is_string()) throw bigquery::RequestFailed("the dataset's location is not a text");
        return location->get<std::string>();
    } catch (const QueryCancelled&) {
        // Must stay ahead of the general handler, so that callers can still tell a cancel from a
        // failure.
        throw;
    } catch (const std::exception& e) {
        throw Error(wrapped("Failed to get dataset location: ", e));
    }
}

QueryResult BigQueryEngine::execute_query(std::string_view sql, const CancelToken& cancel) const {
    return execute_query_limited(sql, std::numeric_limits<uint64_t>::max(), cancel);
}

// The return type is deduced from what `take_rows` gives for the taker, so this body must stand
// above the methods that call it.
template <class Taker>
auto BigQueryEngine::run(std::string_view sql, const CancelToken& cancel, Taker taker, const char* failure,
                         const FollowLimits& follow) const {
    // The client and the location are obtained before the `try`: their errors already carry a
    // prefix and must not get `failure` as a second one.
    auto client = get_client();
    bigquery::QueryTarget target = query_target(*client, cancel);
    // Replaces the limits `query_target` copied from the endpoints, which lets a count pass looser
    // ones.
    target.follow = follow;
    try {
        return take_rows(std::move(taker), [&](const TakeRow& take) {
            return bigquery::run_query(*client, target, sql, cancel, take);
        });
    } catch (const QueryCancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(wrapped(failure, e));
    }
}

QueryResult BigQueryEngine::execute_query_limited(std::string_view sql, uint64_t max_rows,
                                                  const CancelToken& cancel) const {
    return run(sql, cancel, FirstRows(max_rows), kExecutionFailed, endpoints_.follow);
}

Capped<QueryResult> BigQueryEngine::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                         const CancelToken& cancel) const {
    return run(sql, cancel, CappedRows<QueryResult>(caps), kExecutionFailed, endpoints_.follow);
}

Capped<ResultText> BigQueryEngine::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                             const CancelToken& cancel) const {
    return run(sql, cancel, CappedRows<ResultText>(caps), kExecutionFailed, endpoints_.follow);
}

RowCount BigQueryEngine::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    // A count holds no row: only the deadline bounds how far it follows.
    return run(sql, cancel, CountedRows(), kExecutionFailed, deadline_only(endpoints_.follow));
}

SchemaInfo BigQueryEngine::get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const {
    const std::string sql = bigquery::schema_query_text(project_id_, dataset_id_);
    // Only the rows are used: `schema_from_rows` reads cells by position, so it depends on the
    // column order in the SELECT, not on the returned names.
    QueryResult rows = run(sql, cancel, FirstRows(std::numeric_limits<uint64_t>::max()), "BigQuery schema fetch failed: ",
                           endpoints_.follow);
    return bigquery::schema_from_rows(rows.rows);
}

}  // namespace varnoth
