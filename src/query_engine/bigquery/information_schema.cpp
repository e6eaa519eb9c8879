/*
 * Builds the query that lists a dataset's columns and folds its flat rows, one per column, into
 * tables. The two halves share the order of the four selected columns, so a change to one needs
 * the same change in the other.
 */
#include "query_engine/bigquery/information_schema.hpp"

#include "sql/quoting.hpp"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace varnoth::bigquery {

namespace {

std::string cell_text(const Json& cell) { return cell.is_string() ? cell.get<std::string>() : std::string(); }

}  // namespace

std::string schema_query_text(std::string_view project_id, std::string_view dataset_id) {
    std::string view = std::string(project_id) + "." + std::string(dataset_id) + ".INFORMATION_SCHEMA.COLUMNS";
    return "SELECT table_name, column_name, data_type, is_nullable FROM " +
           sql::quote_identifier(sql::Dialect::BigQuery, view) + " ORDER BY table_name, ordinal_position";
}

SchemaInfo schema_from_rows(const std::vector<Row>& rows) {
    SchemaInfo schema;
    std::unordered_map<std::string, size_t> index;  // table name -> position in schema.tables
    for (const Row& row : rows) {
        if (row.size() < 4) continue;
        std::string table = cell_text(row[0]);
        if (table.empty()) continue;
        ColumnInfo column;
        column.name = cell_text(row[1]);
        column.data_type = cell_text(row[2]);
        column.nullable = row[3].is_string() ? row[3].get<std::string>() == "YES" : true;
        // Tables keep the order in which their first row arrived.
        auto [it, added] = index.try_emplace(table, schema.tables.size());
        // The index stored above is the list's size before this push, hence the new table's
        // position. Rows (a, x), (b, y), (a, z) give a at 0 with x and z, and b at 1 with y.
        if (added) schema.tables.push_back(TableInfo{table, {}});
        schema.tables[it->second].columns.push_back(std::move(column));
    }
    return schema;
}

}  // namespace varnoth::bigquery
