#include "query_engine/capabilities.hpp"

#include "common/json_optional.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace varnoth {
namespace {

// Decodes the UTF-8 code point starting at `i`; returns its length in bytes (1 for a bad byte).
size_t decode(std::string_view s, size_t i, char32_t& cp) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) {
        cp = c;
        return 1;
    }
    cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return len;
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp;
        size_t len = decode(s, begin, cp);
        if (!is_unicode_space(cp)) break;
        begin += len;
    }
    size_t end = begin;  // end of the last non-space code point
    for (size_t i = begin; i < s.size();) {
        char32_t cp;
        size_t len = decode(s, i, cp);
        i += len;
        if (!is_unicode_space(cp)) end = i;
    }
    return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Flags in field order: introspection, SQL generation, window functions, time series,
// forecasting, ML experimental, lake zones, open-table read, snapshot ops, HDFS probe,
// BigQuery batch.
using Flags = std::array<bool, 11>;

EngineCapabilities row(std::string_view provider, std::string_view language, Flags f) {
    return {provider, language, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
}

constexpr bool T = true, F = false;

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
    std::string key = ascii_lower(trim_unicode_space(engine_kind.value_or("")));
    EngineCapabilities caps = lookup(key);
    return {std::move(engine_kind), caps};
}

}  // namespace varnoth
