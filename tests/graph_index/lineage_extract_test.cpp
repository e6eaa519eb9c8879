/*
 * Runs pipeline specs through extract_from_spec and compares the column edges that come out, as
 * text and in order, with the expected ones. A single SQL statement is wrapped into a spec by
 * one_step, lines runs the extraction, and line turns each edge into text while checking the
 * fields that the text leaves out. The tests go from a two-step pipeline through a table of SQL
 * forms to column maps, odd nodes and specs of the wrong shape. Input that can't be used has to
 * give no edges, not an exception.
 */
#include "graph_index/lineage_extract.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace varnoth;
using graph_index::ColumnLineageEdge;
using graph_index::extract_from_spec;

namespace {

// One edge as a line: "column <- upstream.column [kind confidence] expr", "-" for absent parts.
std::string line(const ColumnLineageEdge& e) {
    // Default stream formatting prints a confidence of 1.0 as 1, which is why the column_map lines
    // below end in a bare 1.
    std::ostringstream out;
    out << e.dataset_id << " " << e.column_name << " <- " << e.upstream_dataset_id.value_or("-") << "."
        << e.upstream_column.value_or("-") << " [" << e.transform_kind << " " << e.confidence << "]";
    if (e.transform_expr) out << " " << *e.transform_expr;
    // These two checks run for every edge that any test formats: the edge kind is fixed, and
    // from_sql is false for column_map edges alone.
    EXPECT_EQ(e.edge_kind, "column_lineage");
    EXPECT_EQ(e.from_sql, e.transform_kind != "column_map");
    return out.str();
}

std::vector<std::string> lines(const std::string& pipeline, const Json& spec) {
    std::vector<std::string> out;
    for (const auto& e : extract_from_spec(pipeline, spec)) out.push_back(line(e));
    return out;
}

// A spec with one SQL step `s` over the given extra nodes, no edges and no sources.
Json one_step(const std::string& sql, const std::vector<std::string>& other_nodes = {}) {
    // The extra nodes have empty SQL, so they add ids that a FROM name can resolve to without
    // adding edges of their own.
    Json nodes = Json::array({{{"id", "s"}, {"kind", "sql"}, {"sql", sql}}});
    for (const auto& id : other_nodes) nodes.push_back({{"id", id}, {"kind", "sql"}, {"sql", ""}});
    return {{"nodes", nodes}};
}

}  // namespace

TEST(LineageExtract, SalesPipelineGivesIdentityAndProjectionEdges) {
    const Json spec = Json::parse(R"({
      "source_dataset_ids": ["ds_orders"],
      "nodes": [
        {"id": "a", "kind": "sql", "sql": "SELECT id, amount FROM raw.orders"},
        {"id": "b", "kind": "sql", "sql": "SELECT a.id, amount * 2 AS amount2, COUNT(*) FROM a"}]})");
    // The table raw.orders is no node, so step a reads from the spec's source dataset, while a in
    // step b resolves to the node. A plain column is an identity; a computed one is a projection
    // and carries the parser's rendering of the expression, hence count_star(). COUNT(*) has no
    // alias and reads no column, so its name is _expr and its upstream column is absent.
    const std::vector<std::string> expected = {
        "pipe_sales::step::a id <- ds_orders.id [identity 0.9]",
        "pipe_sales::step::a amount <- ds_orders.amount [identity 0.9]",
        "pipe_sales::step::b id <- pipe_sales::step::a.id [identity 0.9]",
        "pipe_sales::step::b amount2 <- pipe_sales::step::a.amount [sql_projection 0.7] (amount * 2)",
        "pipe_sales::step::b _expr <- pipe_sales::step::a.- [sql_projection 0.7] count_star()",
    };
    EXPECT_EQ(lines("sales", spec), expected);
    // The pipeline pipe_sales is another pipeline, with ids of its own.
    std::vector<std::string> prefixed;
    // The loop variable is a copy because it is edited in place. Both the edge's own id and a step
    // id used as upstream need the longer prefix.
    for (std::string line : expected) {
        // The inserted pipe_ pushes the match from at to at + 5, so a search resumed there would
        // find it again forever. Resuming at + 16 is beyond its start.
        for (std::size_t at = line.find("pipe_sales::"); at != std::string::npos; at = line.find("pipe_sales::", at + 16))
            line.insert(at, "pipe_");
        prefixed.push_back(line);
    }
    EXPECT_EQ(lines("pipe_sales", spec), prefixed);
}

// Real-world SQL of a single step `s`; nodes `orders` and `a` exist where listed.
TEST(LineageExtract, SqlStepTable) {
    // A qualifier resolves to a node of that name first, then to a name in FROM; for db.t the last
    // part, t, counts. Failing both, the default upstream is used, and "-" stands where there is
    // none.
    struct Case {
        std::string sql;
        std::vector<std::string> nodes;
        std::vector<std::string> edges;  // without the "pipe_p::step::s " prefix
    };
    // Each column reference gives its own edge, without merging: a + a gives two. An expression in
    // which no reference is found still gives one edge with "-" as column, as the LIKE, trim and
    // scalar subquery cases show.
    const std::vector<Case> cases = {
        // An alias is not followed: the first FROM name that is a node is the default upstream.
        {"SELECT o.amount FROM orders o", {"orders"}, {"amount <- pipe_p::step::orders.amount [identity 0.9]"}},
        {"SELECT x.c FROM t", {}, {"c <- -.c [identity 0.9]"}},
        {"SELECT t.c AS d FROM t", {}, {"d <- t.c [identity 0.9]"}},
        {"SELECT db.t.c FROM db.t", {}, {"c <- t.c [identity 0.9]"}},
        {"SELECT * EXCLUDE (x) FROM a", {"a"}, {"* <- pipe_p::step::a.* [sql_wildcard 0.4]"}},
        // Joined tables give no FROM name: b resolves only as a node id.
        {"SELECT b.* FROM a JOIN b ON a.k = b.k", {"a"}, {"* <- pipe_p::step::a.* [sql_wildcard 0.4]"}},
        {"SELECT b.* FROM a JOIN b ON a.k = b.k", {"b"}, {"* <- pipe_p::step::b.* [sql_wildcard 0.4]"}},
        // A comma list holds two FROM items.
        {"SELECT u.c FROM t, u", {}, {"c <- u.c [identity 0.9]"}},
        {"SELECT a + a AS s FROM t", {}, {"s <- -.a [sql_projection 0.7] (a + a)", "s <- -.a [sql_projection 0.7] (a + a)"}},
        {"WITH w AS (SELECT 1 AS k) SELECT k, t.v FROM t ORDER BY k LIMIT 3", {},
         {"k <- -.k [identity 0.9]", "v <- t.v [identity 0.9]"}},
        // Window: the arguments only, not PARTITION BY or ORDER BY.
        {"SELECT sum(amount) OVER (PARTITION BY region ORDER BY day) AS running FROM t", {},
         {"running <- -.amount [sql_projection 0.7] sum(amount) OVER (PARTITION BY region ORDER BY \"day\")"}},
        {"SELECT (SELECT max(x) FROM u) AS m, d.y FROM (SELECT y FROM t) d", {},
         {"m <- -.- [sql_projection 0.7] (SELECT max(x) FROM u)", "y <- -.y [identity 0.9]"}},
        {"SELECT CASE WHEN t.a > 0 THEN b ELSE c END AS k FROM t", {},
         {"k <- t.a [sql_projection 0.7] CASE  WHEN ((t.a > 0)) THEN (b) ELSE c END",
          "k <- -.b [sql_projection 0.7] CASE  WHEN ((t.a > 0)) THEN (b) ELSE c END",
          "k <- -.c [sql_projection 0.7] CASE  WHEN ((t.a > 0)) THEN (b) ELSE c END"}},
        {"SELECT CAST(a AS INT) AS i, upper(b) AS u, b LIKE 'x%' AS l, trim(c) AS tr, coalesce(d, e) AS co FROM t", {},
         {"i <- -.a [sql_projection 0.7] CAST(a AS INTEGER)", "u <- -.b [sql_projection 0.7] upper(b)",
          "l <- -.- [sql_projection 0.7] (b ~~ 'x%')", "tr <- -.- [sql_projection 0.7] main.\"trim\"(c)",
          "co <- -.d [sql_projection 0.7] COALESCE(d, e)", "co <- -.e [sql_projection 0.7] COALESCE(d, e)"}},
        {"SELECT `order id` FROM `raw`.`t`", {}, {"order id <- -.order id [identity 0.9]"}},
        {"SELECT a FROM t; SELECT b FROM u", {}, {"a <- -.a [identity 0.9]"}},
        {"SELECT a FROM t; INSERT INTO u VALUES (1)", {}, {"a <- -.a [identity 0.9]"}},
        {"SELECT a FROM t UNION SELECT b FROM u", {}, {}},
        {"INSERT INTO u SELECT a FROM t", {}, {}},
        {"VALUES (1, 2)", {}, {}},
        {"SELEC a FROM t", {}, {}},
        {"   ", {}, {}},
    };
    // Only the first statement of a text counts, and it must be a plain SELECT: UNION, INSERT,
    // VALUES, a misspelt keyword and blank text give an empty list.
    for (const Case& c : cases) {
        std::vector<std::string> got = lines("p", one_step(c.sql, c.nodes));
        std::vector<std::string> expected;
        // The prefix is added to every expected line, so an edge emitted for one of the extra
        // nodes would fail the comparison.
        for (const auto& e : c.edges) expected.push_back("pipe_p::step::s " + e);
        EXPECT_EQ(got, expected) << c.sql;
    }
}

TEST(LineageExtract, NodesKindsAndColumnMaps) {
    // Node m has several incoming edges and takes the first listed, x, as upstream; n and w have
    // none and fall back to the first source that is a string, ds_src. Map names are trimmed, a
    // blank expr counts as absent, and an entry with a blank tgt or no src is dropped. Kinds match
    // exactly, so SQL and Transform give nothing, but a node without a kind is read as SQL. The
    // unparsable node bad does not stop the ones after it.
    const Json spec = Json::parse(R"({
      "source_dataset_ids": [7, "ds_src"],
      "edges": [{"from": "x", "to": "m"}, {"from": "y", "to": "m"}, {"source": "z", "target": "m"}],
      "nodes": [
        {"id": "bad", "kind": "sql", "sql": "SELECT FROM WHERE"},
        {"id": "m", "kind": "transform", "column_map": [
          {"src": "  a ", "tgt": "b", "expr": "  "},
          {"src": "c", "tgt": "d", "expr": " upper(c) "},
          {"src": "e", "tgt": "  "},
          {"tgt": "f"}]},
        {"id": "n", "kind": "transform", "column_map": [{"src": "a", "tgt": "a"}]},
        {"id": "  ", "kind": "sql", "sql": "SELECT a FROM t"},
        {"id": "u", "kind": "SQL", "sql": "SELECT a FROM t"},
        {"id": "v", "kind": "Transform", "column_map": [{"src": "a", "tgt": "a"}]},
        {"id": "w", "sql": "SELECT q FROM t"}]})");
    const std::vector<std::string> expected = {
        "pipe_p::step::m b <- pipe_p::step::x.a [column_map 1]",
        "pipe_p::step::m d <- pipe_p::step::x.c [column_map 1] upper(c)",
        "pipe_p::step::n a <- ds_src.a [column_map 1]",
        "pipe_p::step::w q <- ds_src.q [identity 0.9]",
    };
    EXPECT_EQ(lines("p", spec), expected);
    // A spec without nodes, with nodes as an object, or with an array at the top is treated as
    // having no steps.
    EXPECT_TRUE(extract_from_spec("p", Json::parse(R"({"steps": [{"id": "a", "sql": "SELECT 1"}]})")).empty());
    EXPECT_TRUE(extract_from_spec("p", Json::parse(R"({"nodes": {"a": 1}})")).empty());
    EXPECT_TRUE(extract_from_spec("p", Json::parse("[1]")).empty());
}
