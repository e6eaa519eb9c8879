// The tables and views of a session's schema "public" with their columns, read from the catalog,
// which keeps the types each view was bound with: nothing is bound again. Binding a view over a
// wide file takes time with the square of its columns (60,000 columns: about 25 s a table).
#pragma once
#include "query_engine/cancel_token.hpp"
#include "query_engine/records.hpp"

#include <duckdb.h>

namespace varnoth::embedded {

// Tables by name, each column typed by its Arrow name; throws Error with DuckDB's text.
SchemaInfo list_public_schema(duckdb_connection connection, const CancelToken& cancel);

}  // namespace varnoth::embedded
