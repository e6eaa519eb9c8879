// The references a query makes, read from DuckDB's AST: per SELECT its FROM items (tables with
// aliases, derived tables, table functions...), every column reference with the clause it sits
// in, CTE names, and every function called. Policies (which names must exist, which functions are
// allowed) belong to the callers; this only reports what the query says.
#pragma once
#include "sql/parser.hpp"

#include <string>
#include <vector>

namespace varnoth::sql {

// A table name as written, quotes removed; empty parts were not written.
struct TableName {
    std::string catalog;
    std::string schema;
    std::string name;
    // "catalog.schema.name" with the written parts only.
    std::string dotted() const;
};

enum class SourceKind {
    Table,          // a named table (or a CTE, see `cte`)
    Subquery,       // a derived table
    TableFunction,  // range(...), unnest(...), read_csv(...)
    Pivot,          // PIVOT / UNPIVOT: opaque, its input follows as its own source
    Values,         // VALUES rows
    Show,           // SHOW / DESCRIBE
    Other,
};

struct Source {
    SourceKind kind = SourceKind::Other;
    TableName table;       // Table
    std::string function;  // TableFunction: its name as written
    std::string alias;     // "" when none
    bool cte = false;      // Table: an unqualified name of a CTE visible here
};

// Where a column reference sits.
enum class Clause {
    Select,         // projection items
    Where,
    JoinCondition,  // an ON condition
    GroupBy,
    Having,
    Qualify,
    OrderBy,        // the query's ORDER BY / LIMIT / DISTINCT ON, and anything under them
    Values,         // VALUES rows
    FromFunction,   // arguments of a table function in FROM
    Pivot,          // PIVOT aggregates
};

struct ColumnRef {
    std::vector<std::string> parts;  // ["col"], ["t", "col"], ["s", "t", "col"], ...
    size_t scope = 0;                // index into QueryReferences::scopes
    Clause clause = Clause::Select;
    // Under an aggregate's ORDER BY / WITHIN GROUP, an index, a table function's or PIVOT's
    // arguments: a place where a bare name is not necessarily a column of the FROM items.
    bool in_modifier = false;
    bool in_window_spec = false;      // OVER (PARTITION BY ... ORDER BY ... frame)
    bool date_part_argument = false;  // MONTH in DATE_TRUNC(d, MONTH): a keyword, not a column
    // JoinCondition: how many of the scope's sources were in view at that ON (the rest come later).
    size_t sources_in_view = 0;
};

struct SelectScope {
    std::vector<Source> sources;     // FROM and JOIN items in written order
    // Inside a subquery of an expression (scalar, IN, EXISTS...), at any depth.
    bool in_expression_subquery = false;
    // Inside the query's ORDER BY / LIMIT (never checked by callers that follow the ORDER BY rule).
    bool in_order_by = false;
};

struct CteName {
    std::string name;
    bool in_expression_subquery = false;
};

struct FunctionCall {
    std::string schema;  // "" when not written
    std::string name;    // as written (lower-cased by DuckDB for most calls)
    bool in_from = false;  // a table function in FROM
};

struct QueryReferences {
    std::vector<SelectScope> scopes;  // one per SELECT (set operation sides, CTE bodies, subqueries)
    std::vector<ColumnRef> columns;
    std::vector<CteName> ctes;
    std::vector<FunctionCall> functions;
};

// The references of statement `i`, which must be a query with an AST (ParsedSql::is_single_query
// or kinds[i] == Query). Throws Error otherwise.
QueryReferences walk_references(const ParsedSql& parsed, size_t i = 0);

}  // namespace varnoth::sql
