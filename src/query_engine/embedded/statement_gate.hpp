// Which caller statements an embedded session runs: queries, and EXPLAIN when it runs nothing but
// a query. An analysing EXPLAIN executes the statement it explains, so EXPLAIN ANALYZE COPY ... TO
// would write a file; such a statement is refused unless the explained statement is a query.
#pragma once
#include <duckdb.h>

#include <string_view>

namespace varnoth::embedded {

// Throws Error naming the refused statement kind. `sql` is the whole text the statement came
// from, and `only_statement` tells whether it was the only one in it.
void check_statement_allowed(duckdb_connection connection, duckdb_prepared_statement statement,
                             std::string_view sql, bool only_statement);

// "COPY", "CREATE", "INSTALL/LOAD"...: how errors and summaries name a statement kind.
std::string_view statement_kind_name(duckdb_statement_type type);

}  // namespace varnoth::embedded
