// BigQuery batch jobs on the connection the user last set up: the active engine must be BigQuery
// and the batch parameters present; each call builds a fresh engine from them and returns the
// engine's job summary unchanged.
#pragma once
#include "common/json.hpp"

#include <string>
#include <string_view>

namespace varnoth {

struct AppState;

namespace run_target {

Json bigquery_batch_submit(const AppState& app, const std::string& sql);
Json bigquery_batch_poll(const AppState& app, const std::string& job_id);
Json bigquery_batch_cancel(const AppState& app, const std::string& job_id);

}  // namespace run_target
}  // namespace varnoth
