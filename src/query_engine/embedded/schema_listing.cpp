/*
 * Builds the table list from two catalog queries, one for names and one for columns, and joins
 * them in memory by table name. Each distinct type text is turned into an Arrow name by preparing
 * a tiny probe, and the answer is shared by all tables. A table with a type text that cannot be
 * probed is instead bound as a whole, which costs more but gives its column types directly.
 */
#include "query_engine/embedded/schema_listing.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/type_names.hpp"
#include "query_engine/embedded/value_conversion.hpp"
#include "sql/quoting.hpp"

#include <map>
#include <optional>
#include <string>

namespace varnoth::embedded {
namespace {

QueryResult run(duckdb_connection connection, const char* sql) {
    Result result;
    if (duckdb_query(connection, sql, result.out()) == DuckDBError) throw Error(duckdb_result_error(result.get()));
    return to_query_result(*result.get());
}

// A null or non-text cell becomes an empty string instead of an exception.
std::string text_of(const Json& cell) { return cell.is_string() ? cell.get<std::string>() : std::string(); }

// The Arrow name of a type the catalog gives as text; nothing when the text does not read back.
std::optional<std::string> arrow_name_of(duckdb_connection connection, const std::string& type_text) {
    // The cast is prepared and not run: for DECIMAL(10,2) the probe is SELECT NULL::DECIMAL(10,2),
    // and the type of its one column is the answer. A text that parses into more than one column
    // is refused.
    const std::string probe = "SELECT NULL::" + type_text;
    Prepared statement;
    if (duckdb_prepare(connection, probe.c_str(), statement.out()) == DuckDBError ||
        duckdb_prepared_statement_column_count(statement.get()) != 1)
        return std::nullopt;
    LogicalType type(duckdb_prepared_statement_column_logical_type(statement.get(), 0));
    return arrow_type_name(type.get());
}

// The columns as a query over the table binds them: the road for a table whose type texts do not
// read back.
std::vector<ColumnInfo> bound_columns(duckdb_connection connection, const std::string& table) {
    const std::string probe = "SELECT * FROM public." + sql::quote_identifier(sql::Dialect::DuckDb, table);
    Prepared statement;
    // The handle is needed even after a failure, because the error text is read from it.
    if (duckdb_prepare(connection, probe.c_str(), statement.out()) == DuckDBError)
        throw Error(duckdb_prepare_error(statement.get()));
    std::vector<ColumnInfo> columns;
    const idx_t n = duckdb_prepared_statement_column_count(statement.get());
    for (idx_t c = 0; c < n; ++c) {
        LogicalType type(duckdb_prepared_statement_column_logical_type(statement.get(), c));
        ColumnInfo column;
        // Declared const, yet the caller's to free.
        column.name = take_duck_string(const_cast<char*>(duckdb_prepared_statement_column_name(statement.get(), c)));
        column.data_type = arrow_type_name(type.get());
        columns.push_back(std::move(column));
    }
    return columns;
}

}  // namespace

SchemaInfo list_public_schema(duckdb_connection connection, const CancelToken& cancel) {
    // The names are read apart from the columns so that they set the order of the result and a
    // table without column rows still appears.
    const QueryResult names = run(connection,
        "SELECT table_name FROM duckdb_tables() WHERE database_name = 'memory' AND schema_name = 'public' "
        "UNION ALL SELECT view_name FROM duckdb_views() "
        "WHERE NOT internal AND database_name = 'memory' AND schema_name = 'public' ORDER BY 1");
    const QueryResult listed = run(connection,
        "SELECT table_name, column_name, data_type, is_nullable FROM duckdb_columns() "
        "WHERE database_name = 'memory' AND schema_name = 'public' ORDER BY table_name, column_index");
    std::map<std::string, std::vector<const Row*>> rows_of;
    // These pointers lead into listed.rows, which must stay alive and unchanged while rows_of is
    // in use.
    for (const Row& row : listed.rows) rows_of[text_of(row[0])].push_back(&row);

    std::map<std::string, std::optional<std::string>> arrow_names;  // by type text: few in a table
    SchemaInfo schema;
    for (const Row& name_row : names.rows) {
        // Checked once per table, so a cancel waits for at most the current table's probes or
        // binding.
        cancel.throw_if_cancelled();
        TableInfo table{text_of(name_row[0]), {}};
        bool readable = true;
        for (const Row* row : rows_of[table.name]) {
            const std::string type_text = text_of((*row)[2]);
            auto known = arrow_names.find(type_text);
            // A failed probe is stored as well, as an empty optional, so an unreadable type text
            // is tried once and not again for each column.
            if (known == arrow_names.end()) known = arrow_names.emplace(type_text, arrow_name_of(connection, type_text)).first;
            if (!known->second) {
                readable = false;
                break;
            }
            ColumnInfo column;
            column.name = text_of((*row)[1]);
            column.data_type = *known->second;
            // Nullable unless the catalog gives a definite false: a cell that is not a boolean
            // counts as nullable.
            column.nullable = !(*row)[3].is_boolean() || (*row)[3].get<bool>();
            table.columns.push_back(std::move(column));
        }
        if (!readable) {
            // A bound query gives names and types but not nullability, so that is kept by column
            // name from the catalog rows.
            std::map<std::string, bool> nullable;
            for (const Row* row : rows_of[table.name])
                nullable[text_of((*row)[1])] = !(*row)[3].is_boolean() || (*row)[3].get<bool>();
            // Replaces the whole list, including columns gathered before the unreadable type was
            // met.
            table.columns = bound_columns(connection, table.name);
            // A bound name the catalog does not list counts as nullable; the count test also stops
            // operator[] from adding it as false.
            for (ColumnInfo& column : table.columns) column.nullable = !nullable.count(column.name) || nullable[column.name];
        }
        schema.tables.push_back(std::move(table));
    }
    return schema;
}

}  // namespace varnoth::embedded
