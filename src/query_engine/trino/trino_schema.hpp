// The schema listing of a Trino catalog and schema: the information-schema query and the reading
// of its rows into tables.
#pragma once
#include "query_engine/records.hpp"

#include <string>
#include <string_view>

namespace varnoth::trino {

// SELECT table_name, column_name, data_type, is_nullable of one catalog's information schema,
// filtered to the catalog and schema (both quoted, never spliced), by table then column position.
std::string schema_query(std::string_view catalog, std::string_view schema);

// Tables by name (byte order), columns in row order. Rows with fewer than four values or without
// a text table or column name are skipped; a non-text type is "unknown"; nullable when the fourth
// value is "yes" or "true" in any case. The result carries the kind "trino".
SchemaInfo schema_from_rows(const QueryResult& result);

}  // namespace varnoth::trino
