// The sampling profiler: one "SELECT cols FROM t LIMIT n" per table on the active engine, every
// statistic computed from the returned rows. A table whose sample fails is kept with its schema
// columns and a note; the run goes on.
#pragma once
#include "common/json.hpp"
#include "query_engine/records.hpp"
#include "quality/profile_document.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class QueryEngine;
}

namespace varnoth::quality {

struct DataProfileOptions {
    uint64_t max_tables = 12;
    uint64_t max_columns_per_table = 24;
    uint64_t sample_rows = 1000;
};

// Runs one sample statement; throws with the engine's (or the time-out's) message.
using SampleQuery = std::function<QueryResult(const std::string& sql)>;

// The whole text as a decimal float (sign, fraction, exponent, inf and nan allowed; no spaces).
std::optional<double> parse_number_text(std::string_view text);

// The engine kind the schema text names ("engine_kind" member), if any.
std::optional<std::string> engine_kind_of(std::string_view schema_json);

// The identifier as one quoted name in the dialect of the engine kind (generic when none).
std::string quote_ident(const std::optional<std::string>& engine_kind, std::string_view identifier);

// The statement that samples one table.
std::string sample_statement(const std::optional<std::string>& engine_kind, const TableInfo& table,
                             const DataProfileOptions& options);

std::vector<std::string> role_hints_for(std::string_view column_name, std::string_view data_type);

// Profiles the tables of the schema text; throws the schema reader's message when it is unreadable
// (before any query).
DataProfile build_data_profile(const SampleQuery& query, std::string_view schema_json,
                               const std::string& schema_signature, const DataProfileOptions& options);

// One table from its sampled rows (exposed so the statistics can be checked without an engine).
TableProfile profile_rows(const TableInfo& table, const DataProfileOptions& options, const QueryResult& sample);

}  // namespace varnoth::quality
