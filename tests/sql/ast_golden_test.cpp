// Pins the parts of DuckDB's AST JSON that the reference walk reads. A DuckDB upgrade that moves
// or renames any of them fails here first, with the new shape in the failure message.
#include "sql/parser.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace varnoth::sql {
namespace {

// Keeps only the members the walk reads; constants shrink to their class.
Json shape(const Json& j) {
    // Built once, because shape calls itself for nested values. One flat list serves all node
    // kinds, so a name kept for one is kept wherever it turns up: value is needed for the entries
    // of a cte_map, expr for both a lambda's body and a star. A member left out is dropped with
    // everything below it, which is why the k of FOR k IN ('a') appears nowhere in the PIVOT case.
    static const std::set<std::string> kept = {
        "type", "class", "column_names", "catalog_name", "schema_name", "table_name", "alias", "cte_map", "map",
        "key", "value", "query", "node", "child", "left", "right", "condition", "from_table", "select_list",
        "where_clause", "group_expressions", "having", "qualify", "modifiers", "subquery", "function",
        "function_name", "children", "filter", "order_bys", "orders", "expression", "partitions", "lhs", "expr",
        "source", "aggregates", "values", "show_type"};
    // Elements are shaped one by one and none is dropped, so length and order stay visible.
    // Starting from Json::array() makes an empty list dump as [] where a default Json would dump
    // as null; the expected texts hold both, as in "group_expressions":[] next to "having":null.
    if (j.is_array()) {
        Json out = Json::array();
        for (const auto& item : j) out.push_back(shape(item));
        return out;
    }
    // Strings, numbers and nulls pass through unchanged, so an absent clause stays in the text as
    // null. This has to come before the class lookup below, since value() throws on anything but
    // an object.
    if (!j.is_object()) return j;
    // Checked before the member filter, because value is a kept name and would otherwise carry the
    // literal into the text. A constant's type and alias go too: the 1 of GROUP BY 1, the 3 of
    // range(3) and the ',' of string_agg all come out as {"class":"CONSTANT"}.
    if (j.value("class", "") == "CONSTANT") return Json{{"class", "CONSTANT"}};
    // The copy follows the order in which j lists its members, and the expected texts depend on
    // that: a SELECT_NODE starts with type, then modifiers, then cte_map.
    Json out = Json::object();
    for (const auto& [key, value] : j.items())
        if (kept.count(key)) out[key] = shape(value);
    return out;
}

// Parses each statement, cuts its tree down with shape and compares the dump as plain text. A kept
// member that is renamed, lost or reordered therefore fails, while a change in a member outside
// the list goes unnoticed.
TEST(AstGolden, ShapesTheWalkReliesOn) {
    struct Case {
        const char* sql;
        // Matched byte for byte against dump() without an indent, so it holds no spaces or line
        // breaks.
        const char* shape;
    };
    // Some shapes differ from what the SQL suggests. In the first case count(*) is count_star
    // without children, and a IN (SELECT 1) is a SUBQUERY with a under child. In the second,
    // MATERIALIZED gives a CTE_NODE, and the body of m stands in three places: the node's cte_map,
    // its query, and the cte_map of the UNION under child. VALUES (a) becomes SELECT * over an
    // EXPRESSION_LIST aliased valueslist, whose values are rows of expressions. DESCRIBE t leaves
    // table_name empty on the SHOW_REF; t sits in the SELECT under its query.
    const Case cases[] = {
        {"WITH c AS (SELECT a FROM s.t) SELECT x.a FROM c x JOIN d.s.u ON x.a = u.b WHERE a IN (SELECT 1) "
         "GROUP BY 1 HAVING count(*) > 0 QUALIFY row_number() OVER (PARTITION BY p ORDER BY q) = 1 ORDER BY 1",
         R"({"type":"SELECT_NODE","modifiers":[{"type":"ORDER_MODIFIER","orders":[{"type":"ORDER_DEFAULT","expression":{"class":"CONSTANT"}}]}],"cte_map":{"map":[{"key":"c","value":{"query":{"node":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["a"]}],"from_table":{"type":"BASE_TABLE","alias":"","schema_name":"s","table_name":"t","catalog_name":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null}}}}]},"select_list":[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["x","a"]}],"from_table":{"type":"JOIN","alias":"","left":{"type":"BASE_TABLE","alias":"x","schema_name":"","table_name":"c","catalog_name":""},"right":{"type":"BASE_TABLE","alias":"","schema_name":"s","table_name":"u","catalog_name":"d"},"condition":{"class":"COMPARISON","type":"COMPARE_EQUAL","alias":"","left":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["x","a"]},"right":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["u","b"]}}},"where_clause":{"class":"SUBQUERY","type":"SUBQUERY","alias":"","subquery":{"node":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"CONSTANT"}],"from_table":{"type":"EMPTY","alias":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null}},"child":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["a"]}},"group_expressions":[{"class":"CONSTANT"}],"having":{"class":"COMPARISON","type":"COMPARE_GREATERTHAN","alias":"","left":{"class":"FUNCTION","type":"FUNCTION","alias":"","function_name":"count_star","children":[],"filter":null,"order_bys":{"type":"ORDER_MODIFIER","orders":[]}},"right":{"class":"CONSTANT"}},"qualify":{"class":"COMPARISON","type":"COMPARE_EQUAL","alias":"","left":{"class":"WINDOW","type":"WINDOW_ROW_NUMBER","alias":"","function_name":"row_number","children":[],"partitions":[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["p"]}],"orders":[{"type":"ORDER_DEFAULT","expression":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["q"]}}]},"right":{"class":"CONSTANT"}}})"},
        {"WITH m AS MATERIALIZED (SELECT 1) SELECT * FROM m UNION SELECT * FROM range(3) r",
         R"({"type":"CTE_NODE","modifiers":[],"cte_map":{"map":[{"key":"m","value":{"query":{"node":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"CONSTANT"}],"from_table":{"type":"EMPTY","alias":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null}}}}]},"query":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"CONSTANT"}],"from_table":{"type":"EMPTY","alias":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null},"child":{"type":"SET_OPERATION_NODE","modifiers":[],"cte_map":{"map":[{"key":"m","value":{"query":{"node":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"CONSTANT"}],"from_table":{"type":"EMPTY","alias":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null}}}}]},"left":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"STAR","type":"STAR","alias":"","expr":null}],"from_table":{"type":"BASE_TABLE","alias":"","schema_name":"","table_name":"m","catalog_name":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null},"right":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"STAR","type":"STAR","alias":"","expr":null}],"from_table":{"type":"TABLE_FUNCTION","alias":"r","function":{"class":"FUNCTION","type":"FUNCTION","alias":"","function_name":"range","children":[{"class":"CONSTANT"}],"filter":null,"order_bys":{"type":"ORDER_MODIFIER","orders":[]}}},"where_clause":null,"group_expressions":[],"having":null,"qualify":null},"children":[]}})"},
        {"SELECT sum(v) FILTER (WHERE v > 0), string_agg(s, ',' ORDER BY s), list_transform(l, x -> x) FROM t PIVOT (sum(v) FOR k IN ('a'))",
         R"({"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"FUNCTION","type":"FUNCTION","alias":"","function_name":"sum","children":[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["v"]}],"filter":{"class":"COMPARISON","type":"COMPARE_GREATERTHAN","alias":"","left":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["v"]},"right":{"class":"CONSTANT"}},"order_bys":{"type":"ORDER_MODIFIER","orders":[]}},{"class":"FUNCTION","type":"FUNCTION","alias":"","function_name":"string_agg","children":[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["s"]},{"class":"CONSTANT"}],"filter":null,"order_bys":{"type":"ORDER_MODIFIER","orders":[{"type":"ORDER_DEFAULT","expression":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["s"]}}]}},{"class":"FUNCTION","type":"FUNCTION","alias":"","function_name":"list_transform","children":[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["l"]},{"class":"LAMBDA","type":"LAMBDA","alias":"","lhs":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["x"]},"expr":{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["x"]}}],"filter":null,"order_bys":{"type":"ORDER_MODIFIER","orders":[]}}],"from_table":{"type":"PIVOT","alias":"","source":{"type":"BASE_TABLE","alias":"","schema_name":"","table_name":"t","catalog_name":""},"aggregates":[{"class":"FUNCTION","type":"FUNCTION","alias":"","function_name":"sum","children":[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["v"]}],"filter":null,"order_bys":{"type":"ORDER_MODIFIER","orders":[]}}]},"where_clause":null,"group_expressions":[],"having":null,"qualify":null})"},
        {"VALUES (a)",
         R"({"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"STAR","type":"STAR","alias":"","expr":null}],"from_table":{"type":"EXPRESSION_LIST","alias":"valueslist","values":[[{"class":"COLUMN_REF","type":"COLUMN_REF","alias":"","column_names":["a"]}]]},"where_clause":null,"group_expressions":[],"having":null,"qualify":null})"},
        {"DESCRIBE t",
         R"({"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"STAR","type":"STAR","alias":"","expr":null}],"from_table":{"type":"SHOW_REF","alias":"","table_name":"","query":{"type":"SELECT_NODE","modifiers":[],"cte_map":{"map":[]},"select_list":[{"class":"STAR","type":"STAR","alias":"","expr":null}],"from_table":{"type":"BASE_TABLE","alias":"","schema_name":"","table_name":"t","catalog_name":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null},"show_type":"DESCRIBE","catalog_name":"","schema_name":""},"where_clause":null,"group_expressions":[],"having":null,"qualify":null})"},
    };
    for (const auto& c : cases) {
        ParsedSql p = parse_sql(c.sql);
        // Ends the whole test at the first statement without a tree, because node() below is asked
        // for one; the cases after it do not run.
        ASSERT_TRUE(p.ok() && p.statement_count == 1 && p.ast) << c.sql;
        // EXPECT lets the loop go on after a mismatch, so one run can show several changed shapes.
        // Comparing a std::string with a const char* compares their characters, not addresses.
        EXPECT_EQ(shape(p.node()).dump(), c.shape) << c.sql;
    }
}

}  // namespace
}  // namespace varnoth::sql
