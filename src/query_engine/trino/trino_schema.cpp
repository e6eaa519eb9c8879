/*
 * Writes the information-schema query and folds the rows it yields into tables. The two halves
 * meet through column positions alone: the order of the SELECT list is the order in which the
 * reader indexes a row. Cells are JSON values, so one that is not text falls back to a default.
 */
#include "query_engine/trino/trino_schema.hpp"

#include "common/ascii_case.hpp"
#include "query_engine/kinds.hpp"
#include "sql/quoting.hpp"

#include <nlohmann/json.hpp>

#include <map>

namespace varnoth::trino {

namespace {

std::string text_or(const Json& value, std::string fallback) {
    return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

bool is_nullable(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text::equals_ignoring_ascii_case(text, "yes") || text::equals_ignoring_ascii_case(text, "true");
}

}  // namespace

std::string schema_query(std::string_view catalog, std::string_view schema) {
    using sql::Dialect;
    // The unqualified information schema is the session catalog's; naming the catalog reads the
    // one asked for even when it is not the engine's own.
    std::string source = catalog.empty() ? "information_schema.columns"
                                         : sql::quote_identifier(Dialect::Trino, catalog) + ".information_schema.columns";
    // The reader does not sort columns, so without the ordinal_position key a table's columns
    // could come out in any order.
    return "SELECT table_name, column_name, data_type, is_nullable FROM " + source +
           " WHERE table_catalog = " + sql::quote_string_literal(Dialect::Trino, catalog) +
           " AND table_schema = " + sql::quote_string_literal(Dialect::Trino, schema) +
           " ORDER BY table_name, ordinal_position";
}

SchemaInfo schema_from_rows(const QueryResult& result) {
    std::map<std::string, std::vector<ColumnInfo>> tables;  // std::less on std::string: byte order
    for (const auto& row : result.rows) {
        if (row.size() < 4) continue;
        std::string table = text_or(row[0], "");
        std::string column = text_or(row[1], "");
        if (table.empty() || column.empty()) continue;
        // Rows of one table need not be adjacent: (b, x), (a, y), (b, z) give a with y and b with
        // x, z. The entry is created here, after the checks, so a table whose rows are all skipped
        // is absent.
        tables[table].push_back(ColumnInfo{std::move(column), text_or(row[2], "unknown"), is_nullable(row[3]), {}, {}});
    }
    SchemaInfo schema;
    for (auto& [name, columns] : tables) schema.tables.push_back(TableInfo{name, std::move(columns)});
    return with_engine_kind(std::move(schema), kinds::kTrino);
}

}  // namespace varnoth::trino
