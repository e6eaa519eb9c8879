/*
 * Runs BigQuery batch operations against the connection held in the application state. Submit,
 * poll and cancel all go through batch_engine, which checks the state and builds an engine that
 * lives for that single call, so the only link between the calls is the job id the caller keeps.
 */
#include "run_target/bigquery_batch.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::run_target {

namespace {

// The checks in their order, each slot locked only to copy; then the engine for one call.
BigQueryEngine batch_engine(const AppState& app, std::string_view command) {
    // The engine kind is tested before the parameters, so a different active engine is reported
    // even when the parameters are missing too.
    auto kind = app.analytical_session->with([](const AnalyticalSessionSnapshot& s) { return s.engine_kind; });
    if (kind != "bigquery")
        throw InvalidInput(std::string(command) + " requires the active analytical engine to be BigQuery.");
    auto params = app.bigquery_batch->get();
    if (!params) throw InvalidInput("BigQuery batch parameters missing; reconnect BigQuery in the UI.");
    // A poll or cancel uses the parameters held at that moment, not those the job was submitted
    // with.
    return BigQueryEngine(params->project_id, params->dataset_id, params->service_account_key_json);
}

}  // namespace

Json bigquery_batch_submit(const AppState& app, const std::string& sql) {
    return batch_engine(app, "bigquery_batch_submit").submit_async_query_job(sql);
}

Json bigquery_batch_poll(const AppState& app, const std::string& job_id) {
    return batch_engine(app, "bigquery_batch_poll").get_job_status_json(job_id);
}

Json bigquery_batch_cancel(const AppState& app, const std::string& job_id) {
    return batch_engine(app, "bigquery_batch_cancel").cancel_job_status_json(job_id);
}

}  // namespace varnoth::run_target
