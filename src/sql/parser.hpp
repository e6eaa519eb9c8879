// SQL parsing over DuckDB's parser (PostgreSQL-flavoured), shared by every subsystem: statement
// count and syntax errors for any statement kind, the AST of queries, and printing an AST back.
//
// Backtick identifiers are rewritten to double-quoted ones first (see backticks.hpp). Constructs of
// other dialects that this grammar lacks (SELECT TOP n, [bracketed] names, BigQuery-only syntax)
// come back as syntax errors with the parser's own text.
#pragma once
#include "common/json.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::sql {

enum class StatementKind {
    Query,  // SELECT, WITH ... SELECT, VALUES, FROM-first, a set operation
    Show,   // SHOW / DESCRIBE / SUMMARIZE: DuckDB parses them as queries over a SHOW_REF
    Other,  // everything else: DML, DDL, EXPLAIN, SET, COPY, ATTACH, PIVOT statement, CALL...
};

struct AstDocument;  // DuckDB's AST JSON, read once into a fast DOM (ast_document.hpp)

struct ParsedSql {
    // The parser's own text ("syntax error at or near \"SELEC\""); when set nothing else is.
    std::optional<std::string> syntax_error;
    size_t statement_count = 0;
    // Query / Show per statement when every statement has an AST; a single Other otherwise
    // (DuckDB serialises only query-shaped statements, so the kinds of the rest are unknown).
    std::vector<StatementKind> kinds;
    // DuckDB's AST of every statement, when every statement has one (see ast_walk.hpp).
    std::shared_ptr<const AstDocument> ast;

    bool ok() const { return !syntax_error.has_value(); }
    // Exactly one statement and it is a query.
    bool is_single_query() const {
        return ok() && statement_count == 1 && kinds.size() == 1 && kinds[0] == StatementKind::Query;
    }
    // The AST of statement `i` as JSON ({"type": "SELECT_NODE", ...}), for printing back or
    // inspection; throws Error when there is no AST.
    Json node(size_t i = 0) const;
};

// Parses any text. Never throws for bad SQL (that is a syntax_error); throws Error only when the
// parsing engine itself fails.
ParsedSql parse_sql(std::string_view sql);

// The same without the backtick rewrite: the text exactly as DuckDB reads it when it runs it
// (a backtick is an operator there), for checks of the statement that will run.
ParsedSql parse_sql_as_written(std::string_view sql);

// Statement count or syntax error only: cheaper, and for any statement kind.
struct StatementCount {
    std::optional<std::string> syntax_error;
    size_t count = 0;
};
StatementCount count_statements(std::string_view sql);

// Prints a query AST node (as found in ParsedSql::node) back to normalised SQL text.
// Throws Error when DuckDB cannot print it.
std::string print_query(const Json& node);

}  // namespace varnoth::sql
