// The last resort of SQL generation: a fixed query over the schema's first named table, shaped by
// the analysis mode, quoted for the source's dialect.
#pragma once
#include "nl2sql/analysis_mode.hpp"
#include "sql/quoting.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

// A table name as one identifier for the dialect. PostgreSQL and Trino read "sales.orders" as
// schema and table, so a dotted name is quoted part by part there; BigQuery takes a whole path in
// backticks; DuckDB and MongoDB names are one identifier.
std::string quote_ident_for_fallback(std::string_view ident, sql::Dialect dialect = sql::Dialect::DuckDb);

// Nothing when the schema is not JSON or has no table with a non-blank string name.
std::optional<std::string> deterministic_sql_fallback(std::string_view schema_json, AnalysisMode mode,
                                                      bool temporal_request);

}  // namespace varnoth
