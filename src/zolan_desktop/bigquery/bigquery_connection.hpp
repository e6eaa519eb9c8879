// BigQuery as the application uses it: engines built from connection settings (proved by listing
// the dataset), and the configure command's service, which also keeps the settings as the batch
// parameters for jobs and dry runs. Requests go to bigquery::default_endpoints().
#pragma once
#include "sessions/engine_factory.hpp"
#include "sessions/session_records.hpp"

#include <string>
#include <vector>

namespace varnoth {

struct AppState;

// "Project ID is required", "Service account key is required", then the build; on success the
// engine becomes the active one and `params` (exactly as received) the batch parameters.
std::vector<std::string> configure_bigquery_engine(const AppState& app, const BigQueryBatchParams& params);

}  // namespace varnoth
