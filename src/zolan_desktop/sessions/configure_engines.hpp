// The configure commands' services: build an engine from the connection dialog's fields, prove
// it answers, make it the active engine and refresh the analytical session. Nothing is saved.
#pragma once
#include "sessions/engine_factory.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;

// Makes a built engine the active one, refreshes the analytical session and returns the tables.
// `public_settings` (JSON, never a secret) name where its tables live, as a profile's would.
std::vector<std::string> install_built_engine(const AppState& app, BuiltEngine built,
                                              std::optional<std::string> public_settings = std::nullopt);

// Each returns the table names; a failure leaves the active engine and the session unchanged.
std::vector<std::string> configure_pg_engine(const AppState& app, const PgEngineSettings& settings);
std::vector<std::string> configure_local_stub_engine(const AppState& app);
std::vector<std::string> configure_local_engine(const AppState& app, const std::string& path);

// A bucket, a folder of it, or one object (a URI ending in .csv, .json, .jsonl or .parquet); the
// URI's scheme chooses the cloud and the credentials of the other cloud are ignored.
struct LakehouseEngineRequest {
    std::string bucket_uri;
    std::string aws_access_key;
    std::string aws_secret_key;
    std::string aws_region;
    std::string gcp_key;
};
std::vector<std::string> configure_lakehouse_engine(const AppState& app, const LakehouseEngineRequest& request);

// One JSON endpoint as one table. Blank table names and pointers count as absent.
struct RestJsonEngineRequest {
    std::string url;
    std::optional<std::string> json_pointer;
    std::optional<std::string> table_name;
    std::optional<std::string> bearer_token;
    std::optional<std::string> extra_headers_json;
};
std::vector<std::string> configure_rest_json_engine(const AppState& app, const RestJsonEngineRequest& request);

}  // namespace varnoth
