/*
 * Builds a run target's BigQuery engine and rethrows any standard exception from its construction
 * as one Error with a fixed prefix and the original reason.
 */
#include "run_target/bigquery_target.hpp"

#include "common/error.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"

namespace varnoth::run_target::bigquery {

std::unique_ptr<BigQueryEngine> engine(const BigQueryTargetConfig& config) {
    try {
        return std::make_unique<BigQueryEngine>(config.project_id, config.dataset_id, config.service_account_key_json);
    } catch (const std::exception& e) {
        throw Error(std::string("BigQuery client init failed: ") + e.what());
    }
}

}  // namespace varnoth::run_target::bigquery
