/*
 * Tests whether a SQL statement would plan against a given schema, without touching the real data.
 * A throwaway session gets an empty table for each one in the schema, with column types reduced to
 * a handful, and the statement is then split, checked and prepared there. The order matters:
 * tables must exist before preparing can bind to them, and the file checks must come before
 * preparing. Failures up to the last table count as session failures; later ones are blamed on the
 * SQL and carry an excerpt of it.
 */
#include "query_engine/embedded/shadow_validation.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/file_read_checks.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/embedded/statement_gate.hpp"
#include "query_engine/embedded/value_conversion.hpp"
#include "query_engine/engine.hpp"
#include "sql/quoting.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

using embedded::Connection;
using embedded::EmbeddedSession;
using embedded::Extracted;
using embedded::Prepared;
using embedded::Result;

constexpr size_t kExcerptBytes = 120;

// Covers the names shadow_arrow_type returns; Utf8 and anything else fall through to VARCHAR. Both
// mappings have to change together.
std::string sql_type_of(std::string_view arrow) {
    if (arrow == "Int64") return "BIGINT";
    if (arrow == "Float64") return "DOUBLE";
    if (arrow == "Boolean") return "BOOLEAN";
    if (arrow == "Date32") return "DATE";
    if (arrow == "Time64(Microsecond)") return "TIME";
    if (arrow == "Timestamp(Microsecond, None)") return "TIMESTAMP";
    return "VARCHAR";
}

// The text between the parentheses of CREATE TABLE: a required `id` of type bigint gives the
// quoted name followed by BIGINT NOT NULL. A table without columns gives an empty text, which
// DuckDB refuses, so it surfaces as a shape failure.
std::string column_list(const TableInfo& table) {
    std::string out;
    for (const auto& column : table.columns) {
        if (!out.empty()) out += ", ";
        out += sql::quote_identifier(sql::Dialect::DuckDb, column.name) + " " +
               sql_type_of(shadow_arrow_type(column.data_type)) + (column.nullable ? "" : " NOT NULL");
    }
    return out;
}

// No excerpt, since the SQL is not at fault at this stage.
ShadowValidationError session_failure(std::string message) {
    return {std::move(message), std::nullopt, ShadowValidationErrorKind::SessionInitFailed};
}

ShadowValidationError planning_failure(std::string message, std::string_view sql, ShadowValidationErrorKind kind) {
    return {std::move(message), sql_excerpt(sql), kind};
}

// The plan's root operator from EXPLAIN (FORMAT json): its name and its own details.
std::string plan_summary(duckdb_connection connection, std::string_view sql, duckdb_statement_type type) {
    // Other kinds are summed up by their name alone. From here on, whatever goes wrong falls back
    // to "SELECT": the statement has already been prepared, so a missing summary must not turn
    // success into failure.
    if (type != DUCKDB_STATEMENT_TYPE_SELECT) return std::string(embedded::statement_kind_name(type));
    Result result;
    const std::string explain = "EXPLAIN (FORMAT json) " + std::string(sql);
    if (duckdb_query(connection, explain.c_str(), result.out()) == DuckDBError) return "SELECT";
    QueryResult plan = embedded::to_query_result(*result.get());
    // The plan text is read from the second cell of the first row.
    if (plan.rows.empty() || plan.rows[0].size() < 2 || !plan.rows[0][1].is_string()) return "SELECT";
    // With exceptions off, bad JSON yields a discarded value, which is neither array nor object
    // and so ends in the fallback.
    Json tree = Json::parse(plan.rows[0][1].get<std::string>(), nullptr, false);
    const Json& root = tree.is_array() && !tree.empty() ? tree[0] : tree;
    if (!root.is_object() || !root.contains("name")) return "SELECT";
    std::string summary = root["name"].is_string() ? root["name"].get<std::string>() : root["name"].dump();
    // The replace handler puts a substitute character for invalid UTF-8, where the default would
    // throw.
    if (root.contains("extra_info") && !root["extra_info"].empty())
        summary += " " + root["extra_info"].dump(-1, ' ', false, Json::error_handler_t::replace);
    return summary;
}

}  // namespace

Json ShadowValidationOk::to_json() const {
    Json j = Json::object();
    j["validated_against_tables"] = validated_against_tables;
    j["plan_summary"] = plan_summary;
    return j;
}

Json ShadowValidationError::to_json() const {
    // Indexed by the enum's numeric value, so the order here must follow the enumerators.
    static const char* kKinds[] = {"parse_error", "planning_error", "session_init_failed"};
    Json j = Json::object();
    j["message"] = message;
    // The key is left out, not set to null, when there is no excerpt.
    if (sql_excerpt) j["sql_excerpt"] = *sql_excerpt;
    j["kind"] = kKinds[static_cast<int>(kind)];
    return j;
}

// Folds many spellings into few types, ignoring case. Prefix tests let parameters through:
// DECIMAL(10,2) gives Float64, so precision and scale are lost, and a timestamp with a zone loses
// the zone. Unknown types become Utf8, so a column is not rejected for its type.
std::string shadow_arrow_type(std::string_view data_type) {
    const std::string t = text::ascii_lower(data_type);
    if (t.size() < 3) return "Utf8";
    if (t.starts_with("int") || t == "smallint" || t == "bigint") return "Int64";
    if (t.starts_with("float") || t == "double" || t == "real" || t.starts_with("double precision")) return "Float64";
    if (t == "bool" || t == "boolean") return "Boolean";
    // Compared whole, like `time` below, so that longer names such as timestamp do not match here.
    if (t == "date") return "Date32";
    if (t == "time") return "Time64(Microsecond)";
    if (t.starts_with("decimal") || t.starts_with("numeric")) return "Float64";
    if (t.starts_with("timestamp") || t == "datetime") return "Timestamp(Microsecond, None)";
    return "Utf8";
}

// Returns the first line with something on it, trimmed, or nothing for blank text. For a blank
// line followed by "  SELECT 1" the result is "SELECT 1".
std::optional<std::string> sql_excerpt(std::string_view sql) {
    size_t start = 0;
    // start may equal the size when the text ends in a newline; substr then gives an empty last
    // line, and the loop ends at the npos test.
    while (start <= sql.size()) {
        size_t end = sql.find('\n', start);
        std::string_view line = sql.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) {
            if (line.size() <= kExcerptBytes) return std::string(line);
            // The ellipsis comes on top of the limit, adding three bytes in UTF-8.
            return std::string(text::utf8_prefix(line, kExcerptBytes)) + "…";
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

ShadowValidationOutcome validate_sql_against_schema(std::string_view sql, const SchemaInfo& schema) {
    // Declared before the connection so that it is destroyed after it; the optional lets
    // construction happen inside the try.
    std::optional<EmbeddedSession> session;
    Connection connection;
    try {
        session.emplace();
        connection = session->connect();
    } catch (const Error& e) {
        return session_failure(e.what());
    }

    ShadowValidationOk ok;
    for (const auto& table : schema.tables) {
        // The column list alone first, on a scratch table: a failure here is the table's shape,
        // a failure below is its name.
        try {
            embedded::run_statement(connection.get(), "CREATE TEMP TABLE shadow_shape_check (" + column_list(table) + ")");
            // Frees the scratch name for the next table. The temp qualifier keeps the drop from
            // hitting a schema table of the same name.
            embedded::run_statement(connection.get(), "DROP TABLE temp.shadow_shape_check");
        } catch (const Error& e) {
            return session_failure("MemTable init for `" + table.name + "`: " + e.what());
        }
        try {
            // The shape has already passed, so what fails here is the name, for example one that
            // occurs twice in the schema.
            embedded::run_statement(connection.get(),
                                    "CREATE TABLE " + embedded::table_reference(table.name) + " (" + column_list(table) + ")");
        } catch (const Error& e) {
            return session_failure("register `" + table.name + "`: " + e.what());
        }
        ok.validated_against_tables.push_back(table.name);
    }

    // The C interface needs a null-terminated string, which a view does not promise.
    const std::string text(sql);
    Extracted extracted;
    idx_t count = duckdb_extract_statements(connection.get(), text.c_str(), extracted.out());
    // Zero means either a syntax error or nothing to run, as with text holding just a comment; the
    // presence of an error message tells them apart.
    if (count == 0) {
        const char* error = duckdb_extract_statements_error(extracted.get());
        if (error) return planning_failure(error, sql, ShadowValidationErrorKind::ParseError);
        return planning_failure("No SQL statements were provided in the query string", sql,
                                ShadowValidationErrorKind::PlanningError);
    }
    // Only statement 0 is prepared below, so further ones would otherwise pass unexamined.
    if (count > 1)
        return planning_failure("Only a single SQL statement can be validated; found " + std::to_string(count), sql,
                                ShadowValidationErrorKind::PlanningError);
    // Planning binds the statement's readers and folds its constants: it gets the checks a run
    // would, before it is prepared. Statements of any kind plan here, so they are read as a script.
    try {
        embedded::check_script_sql(sql, {session->temp().path()});
    } catch (const Error& e) {
        return planning_failure(e.what(), sql, ShadowValidationErrorKind::PlanningError);
    }
    // Preparing binds and plans the statement; nothing is executed and no definition takes effect.
    Prepared statement;
    // Unknown tables, columns and functions come to light here, as the statement is bound to the
    // empty tables.
    if (duckdb_prepare_extracted_statement(connection.get(), extracted.get(), 0, statement.out()) == DuckDBError)
        return planning_failure(duckdb_prepare_error(statement.get()), sql, ShadowValidationErrorKind::PlanningError);
    ok.plan_summary = plan_summary(connection.get(), sql, duckdb_prepared_statement_type(statement.get()));
    return ok;
}

// Fetches the schema from a live engine, then validates against the copy. A null engine or a
// failed fetch is reported as a session failure, so callers can tell it from bad SQL.
ShadowValidationOutcome validate_sql_against_engine(const QueryEngine* engine, std::string_view sql) {
    if (!engine) return session_failure("no engine connected; cannot fetch source schemas");
    SchemaInfo schema;
    try {
        // The try covers just the fetch, so an exception from the validation itself is not
        // mislabelled as a schema failure.
        schema = engine->get_schema_info("", "");
    } catch (const std::exception& e) {
        return session_failure(std::string("get_schema_info failed: ") + e.what());
    }
    return validate_sql_against_schema(sql, schema);
}

}  // namespace varnoth
