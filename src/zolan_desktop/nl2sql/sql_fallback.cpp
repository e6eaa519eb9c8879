/*
 * Builds one query from the schema JSON alone, with no model involved. The entry point parses the
 * schema, takes the first table that has a usable name, quotes that name for the given dialect and
 * then picks one of three query shapes by analysis mode. Each shape ends in LIMIT 200. Input that
 * cannot be used leads to an empty optional rather than an exception, so the caller decides what a
 * missing fallback means.
 */
#include "nl2sql/sql_fallback.hpp"

#include "common/json.hpp"
#include "common/json_describe.hpp"
#include "common/text_find.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>


namespace varnoth {
namespace {

// Serves both table and column entries. A non-object entry, a missing or non-string name and a
// blank name all give nothing, which lets callers skip the entry: with tables named " " and
// "orders", the fallback uses orders.
std::optional<std::string> trimmed_name(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    auto name = item.find("name");
    if (name == item.end() || !name->is_string()) return std::nullopt;
    std::string_view text = trim_white_unicode_or_ascii(name->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

using text::contains_any;

// The first column that looks like a date or a time, by type or by name.
std::optional<std::string> temporal_column(const Json& table) {
    auto columns = table.find("columns");
    if (columns == table.end() || !columns->is_array()) return std::nullopt;
    for (const auto& column : *columns) {
        std::optional<std::string> name = trimmed_name(column);
        if (!name) continue;
        // Stays empty when data_type is missing or not a string; the column can then still qualify
        // by name, as order_date does.
        std::string type;
        if (auto t = column.find("data_type"); t != column.end() && t->is_string()) type = sql::lower_unicode(t->get<std::string>());
        if (contains_any(type, {"date", "time", "timestamp"}) ||
            contains_any(sql::lower_unicode(*name), {"date", "time", "month", "week", "year"}))
            return name;
    }
    return std::nullopt;
}

// Expects the table name already quoted, because it is pasted into the text unchanged.
std::string row_number_template(const std::string& table) {
    return "WITH base AS (\n  SELECT *, ROW_NUMBER() OVER (ORDER BY 1) AS _row_num\n  FROM " + table +
           "\n)\nSELECT * FROM base LIMIT 200";
}

}  // namespace

std::optional<std::string> deterministic_sql_fallback(std::string_view schema_json, AnalysisMode mode,
                                                      bool temporal_request, sql::Dialect dialect) {
    Json schema = parse_json_or_discarded(schema_json);
    if (schema.is_discarded() || !schema.is_object()) return std::nullopt;
    auto tables = schema.find("tables");
    if (tables == schema.end() || !tables->is_array()) return std::nullopt;

    for (const auto& table : *tables) {
        std::optional<std::string> name = trimmed_name(table);
        if (!name) continue;
        const std::string table_ident = sql::quote_table_name(dialect, *name);
        if (mode == AnalysisMode::Auto || mode == AnalysisMode::BasicSql) return "SELECT * FROM " + table_ident + " LIMIT 200";
        // A temporal request whose table has no date-like column drops through to the row-number
        // query, as do the remaining modes.
        if (mode == AnalysisMode::MlAnalytics && temporal_request) {
            if (std::optional<std::string> column = temporal_column(table)) {
                return "WITH base AS (\n  SELECT *, LAG(1) OVER (ORDER BY " + sql::quote_identifier(dialect, *column) +
                       ") AS _lag_1\n  FROM " + table_ident + "\n)\nSELECT * FROM base LIMIT 200";
            }
        }
        return row_number_template(table_ident);
    }
    return std::nullopt;
}

}  // namespace varnoth
