// The query engine of a BigQuery run target.
#pragma once
#include "run_target/target_configs.hpp"

#include <memory>

namespace varnoth {

class BigQueryEngine;

namespace run_target::bigquery {

// An engine over the target's project, dataset and key (a blank key means default credentials
// when requests are made). Throws Error "BigQuery client init failed: {reason}" for a key that
// is not a service-account key document. Sends nothing.
std::unique_ptr<BigQueryEngine> engine(const BigQueryTargetConfig& config);

}  // namespace run_target::bigquery
}  // namespace varnoth
