// Which query language an engine kind speaks and which feature groups work with it: a fixed
// lookup that contacts no engine.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

struct EngineCapabilities {
    std::string_view provider;        // the canonical kind matched, "sql" or "unknown"
    std::string_view query_language;  // "sql", "mongosql" or "unknown"
    bool supports_schema_introspection = false;
    bool supports_sql_generation = false;
    bool supports_window_functions = false;
    bool supports_timeseries_analysis = false;
    bool supports_forecasting = false;
    bool supports_ml_experimental = false;
    bool lake_zones = false;
    bool open_table_read = false;
    bool snapshot_ops = false;
    bool hdfs_probe = false;
    bool bigquery_batch = false;

    Json to_json() const;
};

struct EngineCapabilityProbe {
    std::optional<std::string> engine_kind;  // exactly as passed in
    EngineCapabilities capabilities;

    Json to_json() const;
};

// The kind is trimmed (Unicode white space) and ASCII-lower-cased for the lookup only.
EngineCapabilityProbe probe_capabilities_from_engine_kind(std::optional<std::string> engine_kind);

}  // namespace varnoth
