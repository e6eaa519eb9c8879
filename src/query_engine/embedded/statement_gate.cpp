#include "query_engine/embedded/statement_gate.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "sql/explain.hpp"
#include "sql/lexer.hpp"

#include <array>
#include <string>

namespace varnoth::embedded {

std::string_view statement_kind_name(duckdb_statement_type type) {
    switch (type) {
        case DUCKDB_STATEMENT_TYPE_INSERT: return "INSERT";
        case DUCKDB_STATEMENT_TYPE_UPDATE: return "UPDATE";
        case DUCKDB_STATEMENT_TYPE_DELETE: return "DELETE";
        case DUCKDB_STATEMENT_TYPE_CREATE:
        case DUCKDB_STATEMENT_TYPE_CREATE_FUNC: return "CREATE";
        case DUCKDB_STATEMENT_TYPE_ALTER: return "ALTER";
        case DUCKDB_STATEMENT_TYPE_DROP: return "DROP";
        case DUCKDB_STATEMENT_TYPE_COPY: return "COPY";
        case DUCKDB_STATEMENT_TYPE_EXPORT: return "EXPORT";
        case DUCKDB_STATEMENT_TYPE_ATTACH: return "ATTACH";
        case DUCKDB_STATEMENT_TYPE_DETACH: return "DETACH";
        case DUCKDB_STATEMENT_TYPE_LOAD: return "INSTALL/LOAD";
        case DUCKDB_STATEMENT_TYPE_SET:
        case DUCKDB_STATEMENT_TYPE_VARIABLE_SET: return "SET";
        case DUCKDB_STATEMENT_TYPE_PRAGMA: return "PRAGMA";
        case DUCKDB_STATEMENT_TYPE_CALL: return "CALL";
        case DUCKDB_STATEMENT_TYPE_TRANSACTION: return "transaction";
        case DUCKDB_STATEMENT_TYPE_EXPLAIN: return "EXPLAIN";
        case DUCKDB_STATEMENT_TYPE_SELECT: return "SELECT";
        default: return "this kind of";
    }
}

namespace {

[[noreturn]] void refuse(std::string_view kind) {
    throw Error("Permission Error: " + std::string(kind) +
                " statements are not allowed here; only read-only queries (SELECT, EXPLAIN) run on this engine");
}

// The kind of a statement that has no tree, by the keyword it starts with.
std::string kind_by_leading_word(std::string_view sql) {
    static constexpr std::array<std::string_view, 25> kKinds = {
        "INSERT", "UPDATE", "DELETE", "MERGE", "CREATE", "ALTER", "DROP", "COPY", "EXPORT", "IMPORT",
        "ATTACH", "DETACH", "SET", "RESET", "PRAGMA", "CALL", "EXPLAIN", "CHECKPOINT", "VACUUM", "ANALYZE",
        "PREPARE", "EXECUTE", "DEALLOCATE", "USE", "COMMENT"};
    const std::vector<std::string_view> words = sql::code_words(sql);
    if (words.empty()) return "this kind of";
    for (std::string_view kind : kKinds)
        if (sql::is_keyword(words[0], kind)) return std::string(kind);
    for (std::string_view kind : {"INSTALL", "LOAD", "FORCE"})
        if (sql::is_keyword(words[0], kind)) return "INSTALL/LOAD";
    for (std::string_view kind : {"BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT"})
        if (sql::is_keyword(words[0], kind)) return "transaction";
    return "this kind of";
}

// A statement without a tree is refused by its kind; a query DuckDB does not serialise (a PIVOT
// whose ON has no IN list becomes several statements) says so.
[[noreturn]] void refuse_without_tree(std::string_view sql) {
    const std::string kind = kind_by_leading_word(sql);
    if (kind == "EXPLAIN") refuse("EXPLAIN of this form");
    if (kind != "this kind of") refuse(kind);
    throw Error("Permission Error: this query cannot be read into DuckDB's syntax tree before it runs (a PIVOT whose "
                "ON has no IN list is one), so the files it reads cannot be checked");
}

// Parsed exactly as DuckDB will read it; an AST too deep to read back cannot be checked. A
// statement of a refused kind is refused as such even when it does not parse (the parser's own
// database expands IMPORT DATABASE by reading files it may not read).
sql::ParsedSql parse_as_run(std::string_view sql) {
    sql::ParsedSql parsed;
    try {
        parsed = sql::parse_sql_as_written(sql);
    } catch (const Error& e) {
        throw Error(std::string("The statement cannot be read before it runs, so what it reads cannot be checked: ") +
                    e.what());
    }
    if (parsed.ok()) return parsed;
    const std::string kind = kind_by_leading_word(sql);
    if (kind != "this kind of" && kind != "EXPLAIN") refuse(kind);
    throw Error("Parser Error: " + *parsed.syntax_error);
}

// Among several statements, the one without a tree names the refusal.
[[noreturn]] void refuse_among_several(std::string_view sql) {
    for (std::string_view piece : sql::split_statements(sql)) {
        const sql::ParsedSql parsed = sql::parse_sql_as_written(piece);
        if (parsed.ok() && parsed.ast) continue;
        if (kind_by_leading_word(piece) == "EXPLAIN") refuse("EXPLAIN (among several)");
        refuse_without_tree(piece);
    }
    refuse("this kind of");
}

}  // namespace

sql::ParsedSql caller_statement_trees(std::string_view sql) {
    sql::ParsedSql parsed = parse_as_run(sql);
    if (parsed.statement_count == 0 || parsed.ast) return parsed;
    if (parsed.statement_count > 1) refuse_among_several(sql);
    const std::optional<sql::ExplainParts> explain = sql::explain_parts(sql);
    if (!explain) refuse_without_tree(sql);
    sql::ParsedSql explained = parse_as_run(sql.substr(explain->statement));
    if (explained.statement_count != 1 || !explained.ast)
        refuse(explain->analyze ? "EXPLAIN ANALYZE of a non-query" : "EXPLAIN of a non-query");
    return explained;
}

void check_statement_allowed(duckdb_connection connection, duckdb_prepared_statement statement,
                             std::string_view sql, bool only_statement) {
    duckdb_statement_type type = duckdb_prepared_statement_type(statement);
    if (type == DUCKDB_STATEMENT_TYPE_SELECT) return;
    if (type != DUCKDB_STATEMENT_TYPE_EXPLAIN) refuse(statement_kind_name(type));
    // Without the statement's own text an EXPLAIN among several cannot be checked.
    if (!only_statement) refuse("EXPLAIN (among several)");
    const std::optional<sql::ExplainParts> explain = sql::explain_parts(sql);
    if (!explain) refuse("EXPLAIN ANALYZE");
    if (!explain->analyze) return;
    std::string inner(sql.substr(explain->statement));
    Prepared explained;
    if (duckdb_prepare(connection, inner.c_str(), explained.out()) == DuckDBError ||
        duckdb_prepared_statement_type(explained.get()) != DUCKDB_STATEMENT_TYPE_SELECT)
        refuse("EXPLAIN ANALYZE of a non-query");
}

}  // namespace varnoth::embedded
