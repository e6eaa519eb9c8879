/*
 * Runs SQL through the parser and the reference walk, then compares what was found with a one-line
 * text form. The helper walk parses and walks a statement, and describe prints the result as
 * scopes in index order, then CTEs, then columns, each column pointing back to its scope by
 * number. Functions are left out of that text, so the second test reads their list straight from
 * the result. The last test hands parse results to walk_references directly to check what it
 * refuses.
 */
#include "sql/ast_walk.hpp"

#include "common/error.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace varnoth::sql {
namespace {

// Short names for the clause in a column entry, as in o.cid@0:on/2. The switch has no default, so
// a compiler that checks enum switches can point out a clause added without a name; "?" is left
// for a value none of the cases list.
const char* clause_name(Clause c) {
    switch (c) {
        case Clause::Select: return "select";
        case Clause::Where: return "where";
        case Clause::JoinCondition: return "on";
        case Clause::GroupBy: return "group";
        case Clause::Having: return "having";
        case Clause::Qualify: return "qualify";
        case Clause::OrderBy: return "order";
        case Clause::Values: return "values";
        case Clause::FromFunction: return "fn";
        case Clause::Pivot: return "pivot";
    }
    return "?";
}

// One line per scope, then one per CTE and column: compact enough to read in a table of cases.
std::string describe(const QueryReferences& refs) {
    std::ostringstream out;
    for (size_t i = 0; i < refs.scopes.size(); ++i) {
        const auto& scope = refs.scopes[i];
        // The index printed here is the number after @ in a column entry. Flags follow it:
        // S2eo[t3] is scope 2, in an expression subquery and in an ORDER BY, reading t3.
        out << "S" << i << (scope.in_expression_subquery ? "e" : "") << (scope.in_order_by ? "o" : "") << "[";
        for (size_t k = 0; k < scope.sources.size(); ++k) {
            const auto& s = scope.sources[k];
            if (k) out << ", ";
            switch (s.kind) {
                case SourceKind::Table: out << s.table.dotted() << (s.cte ? "(cte)" : ""); break;
                case SourceKind::Subquery: out << "(sub)"; break;
                case SourceKind::TableFunction: out << "fn:" << s.function; break;
                case SourceKind::Pivot: out << "pivot"; break;
                case SourceKind::Values: out << "values"; break;
                case SourceKind::Show: out << "show"; break;
                case SourceKind::Other: out << "other"; break;
            }
            if (!s.alias.empty()) out << " " << s.alias;
        }
        out << "] ";
    }
    for (const auto& c : refs.ctes) out << "cte:" << c.name << (c.in_expression_subquery ? "e" : "") << " ";
    // Joining with dots means the text cannot tell one part that holds a dot from two parts.
    for (const auto& c : refs.columns) {
        for (size_t k = 0; k < c.parts.size(); ++k) out << (k ? "." : "") << c.parts[k];
        out << "@" << c.scope << ":" << clause_name(c.clause) << (c.in_modifier ? "/m" : "")
            << (c.in_window_spec ? "/w" : "") << (c.date_part_argument ? "/d" : "");
        // Printed for ON alone, where it grows with the join chain: in a JOIN b ON ... JOIN c ON
        // ... the first condition shows /2 and the second /3.
        if (c.clause == Clause::JoinCondition) out << "/" << c.sources_in_view;
        out << " ";
    }
    std::string text = out.str();
    // Each entry ends in a space, so the last one is taken off; the check is needed because
    // pop_back on an empty string is undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

QueryReferences walk(const std::string& sql) {
    ParsedSql p = parse_sql(sql);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void. After a failure here the walk is still attempted.
    EXPECT_TRUE(p.is_single_query()) << sql << (p.syntax_error ? *p.syntax_error : "");
    return walk_references(p);
}

TEST(AstWalk, ReferencesScopesAndClauses) {
    struct Case {
        const char* sql;
        const char* expected;
    };
    // The order of entries is checked too: ON columns precede the select list, which precedes
    // WHERE. Lambda parameters, count(*) and USING give no column entry, so list_transform(l, x ->
    // x + y) reports only l and y. An ORDER BY after a UNION gets a scope of its own without
    // sources, S2o[]. The tables of a nested join and the input of a PIVOT are listed in the
    // surrounding scope, not in a new one.
    const Case cases[] = {
        // aliases; qualified names with one, two and three parts
        {"SELECT o.id, c.name AS cname FROM sales.orders AS o LEFT JOIN customers c ON o.cid = c.id",
         "S0[sales.orders o, customers c] o.cid@0:on/2 c.id@0:on/2 o.id@0:select c.name@0:select"},
        {"SELECT x FROM db.s.t", "S0[db.s.t] x@0:select"},
        {"SELECT `p`.`ds`.t.col FROM `p.ds.t`", "S0[p.ds.t] p.ds.t.col@0:select"},
        {"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON b.y = c.y",
         "S0[a, b, c] a.x@0:on/2 b.x@0:on/2 b.y@0:on/3 c.y@0:on/3"},
        // CTE scoping: a CTE sees itself and earlier ones; a later name is not a CTE before it
        {"WITH x AS (SELECT id FROM orders), y AS (SELECT * FROM x) SELECT * FROM y, z",
         "S0[orders] S1[x(cte)] S2[y(cte), z] cte:x cte:y id@0:select"},
        {"WITH y AS (SELECT * FROM x), x AS (SELECT 1) SELECT * FROM x", "S0[x] S1[] S2[x(cte)] cte:y cte:x"},
        {"SELECT * FROM s.x, (WITH x AS (SELECT 1) SELECT * FROM x) d",
         "S0[s.x, (sub) d] S1[] S2[x(cte)] cte:x"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r",
         "S0[] S1[r(cte)] S2[r(cte)] cte:r n@1:select n@1:where n@2:select"},
        {"WITH x AS MATERIALIZED (SELECT id FROM o) SELECT * FROM x", "S0[o] S1[x(cte)] cte:x id@0:select"},
        // subqueries in expressions open their own scope
        {"SELECT id FROM orders WHERE id IN (SELECT order_id FROM bogus) AND EXISTS (SELECT 1 FROM items i WHERE "
         "i.order_id = o.id)",
         "S0[orders] S1e[bogus] S2e[items i] id@0:select id@0:where order_id@1:select i.order_id@2:where "
         "o.id@2:where"},
        {"SELECT (SELECT max(v) FROM t2) AS m FROM t1 ORDER BY (SELECT 1 FROM t3)",
         "S0[t1] S1e[t2] S2eo[t3] v@1:select"},
        // set operations: each side is its own SELECT
        {"SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1", "S0[t] S1[u] S2o[] a@0:select b@1:select"},
        // clauses, aggregates, windows, lambdas, indexes, date parts
        {"SELECT g, sum(x) FILTER (WHERE y > 1), string_agg(z, ',' ORDER BY w) FROM t GROUP BY g HAVING "
         "count(*) > 1 QUALIFY row_number() OVER (PARTITION BY p ORDER BY q) = 1",
         "S0[t] g@0:select x@0:select y@0:select z@0:select w@0:select/m g@0:group p@0:qualify/w "
         "q@0:qualify/w"},
        {"SELECT lag(v, 1) OVER (ORDER BY d) FROM t", "S0[t] v@0:select d@0:select/w"},
        {"SELECT list_transform(l, x -> x + y), a[i] FROM t", "S0[t] l@0:select y@0:select a@0:select i@0:select/m"},
        {"SELECT DATE_TRUNC(d, MONTH), date_diff(a, b, day), month FROM t",
         "S0[t] d@0:select MONTH@0:select/d a@0:select b@0:select day@0:select/d month@0:select"},
        {"SELECT CASE WHEN a > 0 THEN b ELSE c END, CAST(d AS INT), e BETWEEN f AND g FROM t",
         "S0[t] a@0:select b@0:select c@0:select d@0:select e@0:select f@0:select g@0:select"},
        // FROM items other than tables
        {"SELECT * FROM range(n) r, unnest(arr) u(x), read_csv('/etc/passwd')",
         "S0[fn:range r, fn:unnest u, fn:read_csv] n@0:fn/m arr@0:fn/m"},
        {"SELECT * FROM t PIVOT (sum(v) FOR k IN ('a', 'b'))", "S0[pivot, t] v@0:pivot/m k@0:pivot/m"},
        {"VALUES (1, a)", "S0[values valueslist] a@0:values/m"},
        {"SELECT * FROM (SELECT 1) s JOIN (a JOIN b USING (id)) ON true", "S0[(sub) s, a, b] S1[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(walk(c.sql)), c.expected) << c.sql;
}

TEST(AstWalk, ReportsEveryFunctionCalled) {
    QueryReferences refs =
        walk("SELECT upper(a), (SELECT pg_read_file('/etc/passwd')) FROM main.read_text('/x') ORDER BY lower(b)");
    std::vector<std::string> names;
    for (const auto& f : refs.functions) names.push_back(f.name + (f.in_from ? "@from" : ""));
    // FROM is walked first, so read_text leads although upper is written before it. The schema
    // main is not part of the name, and a call inside a scalar subquery is listed like the others.
    EXPECT_EQ(names, (std::vector<std::string>{"read_text@from", "upper", "pg_read_file", "lower"}));
}

TEST(AstWalk, RefusesStatementsWithoutAQueryAst) {
    // The walk helper would fail the test by its own EXPECT, so walk_references is called
    // directly: once with a statement that is no query, once with a syntax error.
    EXPECT_THROW(walk_references(parse_sql("DELETE FROM t")), Error);
    EXPECT_THROW(walk_references(parse_sql("SELEC 1")), Error);
}

}  // namespace
}  // namespace varnoth::sql
