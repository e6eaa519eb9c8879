// Which caller statements an embedded session runs: queries, and EXPLAIN when it runs nothing but
// a query. An analysing EXPLAIN executes the statement it explains, so EXPLAIN ANALYZE COPY ... TO
// would write a file; such a statement is refused unless the explained statement is a query.
//
// The gate holds twice. Before anything is prepared (binding a statement already reads the files
// it names), the statements are read into DuckDB's own trees from the very text DuckDB will run:
// what has no tree is refused then, with the kind of statement it is. After preparing, the
// prepared statement's own type is checked again.
#pragma once
#include "sql/parser.hpp"

#include <duckdb.h>

#include <string_view>

namespace varnoth::embedded {

// The trees of a caller's statements: each statement's own, or for a lone EXPLAIN the tree of the
// query it explains. No AST when the text holds no statement. Throws Error with the parser's text
// for text DuckDB cannot parse, and the gate's refusal for a statement that is not a query (or an
// EXPLAIN of one), before anything is prepared.
sql::ParsedSql caller_statement_trees(std::string_view sql);

// Throws Error naming the refused statement kind. `sql` is the whole text the statement came
// from, and `only_statement` tells whether it was the only one in it.
void check_statement_allowed(duckdb_connection connection, duckdb_prepared_statement statement,
                             std::string_view sql, bool only_statement);

// "COPY", "CREATE", "INSTALL/LOAD"...: how errors and summaries name a statement kind.
std::string_view statement_kind_name(duckdb_statement_type type);

}  // namespace varnoth::embedded
