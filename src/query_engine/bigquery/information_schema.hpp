// The dataset's tables and columns, read from its INFORMATION_SCHEMA.COLUMNS view.
#pragma once
#include "query_engine/records.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace varnoth::bigquery {

// The view's path is quoted as one BigQuery identifier, so an odd project or dataset id cannot
// change the statement. Columns come in their ordinal order, tables by name.
std::string schema_query_text(std::string_view project_id, std::string_view dataset_id);

// Rows of (table_name, column_name, data_type, is_nullable), read by position. Rows with fewer
// than four cells or an empty table name are skipped; a column is nullable unless its fourth cell
// is a text other than "YES".
SchemaInfo schema_from_rows(const std::vector<Row>& rows);

}  // namespace varnoth::bigquery
