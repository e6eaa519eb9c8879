// Logical views of the knowledge base made visible to a query as common-table expressions. The
// query is parsed; only real table references (not names inside literals, comments or the
// query's own CTEs) pull a view in, view names are quoted for the engine's dialect, and a leading
// WITH [RECURSIVE] clause is extended in place.
#pragma once
#include "memory/rows/dashboard_rows.hpp"
#include "sql/quoting.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

// The SQL with the referenced views prepended, or the SQL unchanged when none is referenced,
// the text is not a single query, or the engine speaks no SQL (MongoDB). A view whose definition
// is not a single query is skipped.
std::string inject_logical_view_ctes(std::string_view sql, const std::vector<memory::LogicalViewRow>& views,
                                     sql::Dialect dialect);

// The same with the 100 most recently updated views of the knowledge base; a listing failure
// leaves the SQL unchanged (and is logged).
std::string inject_logical_view_ctes(const KnowledgeBase* kb, std::string_view sql, sql::Dialect dialect);

}  // namespace varnoth
