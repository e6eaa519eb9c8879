/*
 * Answers from a fixed table: probe_capabilities_from_engine_kind() normalises a copy of the kind,
 * lookup() picks a row by it and row() spreads the flags over the result. Aliases report the
 * canonical kind, and a non-empty kind without a row of its own gets the generic SQL one. The
 * to_json() methods write the answer under the field names.
 */
#include "query_engine/capabilities.hpp"

#include "common/ascii_case.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace varnoth {
namespace {

// Flags in field order: introspection, SQL generation, window functions, time series,
// forecasting, ML experimental, lake zones, open-table read, snapshot ops, HDFS probe,
// BigQuery batch.
using Flags = std::array<bool, 11>;

// Position carries the meaning: f[0] to f[10] must follow the declaration order in
// EngineCapabilities, and since all are bool a swap still compiles. A table row with fewer than 11
// values compiles too, its missing tail being false.
EngineCapabilities row(std::string_view provider, std::string_view language, Flags f) {
    return {provider, language, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
}

constexpr bool T = true, F = false;

// No row may use `kind` itself as provider: the result keeps string_views, and `kind` views a
// local string that is gone once the probe returns.
EngineCapabilities lookup(std::string_view kind) {
    if (kind.empty()) return row("unknown", "unknown", {F, F, F, F, F, F, F, F, F, F, F});
    if (kind == "mongo" || kind == kinds::kMongoDB)
        return row(kinds::kMongoDB, "mongosql", {T, T, F, F, F, F, F, F, F, F, F});
    if (kind == kinds::kBigQuery) return row(kinds::kBigQuery, "sql", {T, T, T, T, T, T, T, T, T, F, T});
    if (kind == kinds::kLocalStub) return row(kinds::kLocalStub, "sql", {T, T, T, T, T, F, T, F, F, F, F});
    if (kind == "local_files" || kind == kinds::kLocalFiles)
        return row(kinds::kLocalFiles, "sql", {T, T, T, T, T, F, T, T, T, F, F});
    return row("sql", "sql", {T, T, T, T, T, F, T, F, F, F, F});
}

}  // namespace

Json EngineCapabilities::to_json() const {
    Json j = Json::object();
    j["provider"] = provider;
    j["query_language"] = query_language;
    j["supports_schema_introspection"] = supports_schema_introspection;
    j["supports_sql_generation"] = supports_sql_generation;
    j["supports_window_functions"] = supports_window_functions;
    j["supports_timeseries_analysis"] = supports_timeseries_analysis;
    j["supports_forecasting"] = supports_forecasting;
    j["supports_ml_experimental"] = supports_ml_experimental;
    j["lake_zones"] = lake_zones;
    j["open_table_read"] = open_table_read;
    j["snapshot_ops"] = snapshot_ops;
    j["hdfs_probe"] = hdfs_probe;
    j["bigquery_batch"] = bigquery_batch;
    return j;
}

Json EngineCapabilityProbe::to_json() const {
    Json j = Json::object();
    j["engine_kind"] = or_null(engine_kind);
    j["capabilities"] = capabilities.to_json();
    return j;
}

EngineCapabilityProbe probe_capabilities_from_engine_kind(std::optional<std::string> engine_kind) {
    // For "Mongo " the key is "mongo", so the provider is kinds::kMongoDB while engine_kind keeps
    // "Mongo ".
    std::string key = text::ascii_lower(text::trim(engine_kind.value_or("")));
    EngineCapabilities caps = lookup(key);
    return {std::move(engine_kind), caps};
}

}  // namespace varnoth
