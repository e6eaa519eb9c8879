// Telling from an engine's error that a statement names a table or a column the source does not
// have: DuckDB's binder and catalog, PostgreSQL's undefined table and column, Trino's and
// BigQuery's name resolution. Only the error's opening is read, where the engine puts its own
// words: a value quoted further on (a conversion error's text) cannot make an error look like one.
#pragma once
#include <string_view>

namespace varnoth {

bool names_missing_table_or_column(std::string_view error);

}  // namespace varnoth
