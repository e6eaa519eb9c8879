// The fixed catalogue of connection kinds the connection dialog offers.
#pragma once
#include "common/json.hpp"

#include <string>
#include <vector>

namespace varnoth {

struct ConnectorDescriptor {
    std::string id;  // equals the provider value of saved profiles
    std::string label;
    std::string category;  // "Warehouse", "NoSQL", "Files" or "API"
    std::string description;
    std::vector<std::string> tags;
    std::string query_language;  // "sql", or "mongo_select_subset"
    bool supports_schema_introspection = true;
    bool supports_sql_generation = true;
    bool supports_window_functions = false;
    bool supports_timeseries_analysis = false;
    bool supports_forecasting = false;
    bool supports_ml_experimental = false;

    // camelCase keys, every key present.
    Json to_json() const;
};

// The nine connectors, "postgres" first and "local" last. Built afresh on every call.
std::vector<ConnectorDescriptor> list_connectors();

}  // namespace varnoth
