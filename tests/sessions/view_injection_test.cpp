/*
 * Checks how stored views are spliced into a query as CTEs: rows built in memory go in with a
 * query and a dialect, and the returned text is compared character for character. A view the query
 * reads from becomes a leading CTE, while a query that needs none must come back unchanged, down
 * to its whitespace and comments.
 */
#include "sessions/view_injection.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

// Sets just the name and SQL text; other fields of the row keep their defaults.
memory::LogicalViewRow view(std::string name, std::string definition) {
    memory::LogicalViewRow row;
    row.name = std::move(name);
    row.sql_definition = std::move(definition);
    return row;
}

TEST(LogicalViewInjection, OnlyRealTableReferencesPullAViewIn) {
    // Only the first row can be injected by these cases. The third name holds a quote and SQL
    // text, so pasted unescaped it would end the identifier early; a query on plain x must not
    // match it.
    const std::vector<memory::LogicalViewRow> views = {view("orders", "SELECT 1 AS id"),
                                                       view("bad", "DROP TABLE x"),
                                                       view("x\" AS (SELECT 2) --", "SELECT 3")};
    struct Case {
        const char* sql;
        const char* expected;
    };
    // A query with its own WITH gets the view as first entry of that list, after RECURSIVE if
    // present, since a second WITH would not parse. The newline before the closing parenthesis
    // keeps a definition ending in a line comment from swallowing it.
    const Case cases[] = {
        {"select * from Orders o", "WITH \"orders\" AS (\nSELECT 1 AS id\n) select * from Orders o"},
        {" with x as (select 2) select * from orders, x",
         " with \"orders\" AS (\nSELECT 1 AS id\n), x as (select 2) select * from orders, x"},
        {"WITH\nx as (select 2) select * from orders, x",
         "WITH \"orders\" AS (\nSELECT 1 AS id\n),\nx as (select 2) select * from orders, x"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT * FROM r, orders",
         "WITH RECURSIVE \"orders\" AS (\nSELECT 1 AS id\n), r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE "
         "n < 3) SELECT * FROM r, orders"},
        {"-- lead\nselect * from orders", "WITH \"orders\" AS (\nSELECT 1 AS id\n) -- lead\nselect * from orders"},
        // Not a reference: literal, comment, other table, own CTE, qualified name, not a query.
        {"select 'orders' as t", "select 'orders' as t"},
        {"select 1 /* orders */", "select 1 /* orders */"},
        {"select * from orders_archive", "select * from orders_archive"},
        {"with orders as (select 5) select * from orders", "with orders as (select 5) select * from orders"},
        {"select * from sales.orders", "select * from sales.orders"},
        {"delete from orders", "delete from orders"},
        {"select * from bad", "select * from bad"},  // its definition is not a query
        {"select * from x", "select * from x"},
        {"selec broken orders", "selec broken orders"},
    };
    // A mismatch prints its query and the loop goes on to the remaining cases.
    for (const auto& c : cases)
        EXPECT_EQ(inject_logical_view_ctes(c.sql, views, sql::Dialect::DuckDb), c.expected) << c.sql;
}

TEST(LogicalViewInjection, NamesAreQuotedForTheDialectAndMongoIsLeftAlone) {
    const std::vector<memory::LogicalViewRow> views = {view("Sales", "SELECT 1")};
    // The row says Sales but the CTE is `sales`: names come out in lower case, here in backticks
    // instead of double quotes.
    EXPECT_EQ(inject_logical_view_ctes("select * from sales", views, sql::Dialect::BigQuery),
              "WITH `sales` AS (\nSELECT 1\n) select * from sales");
    EXPECT_EQ(inject_logical_view_ctes("select * from sales", views, sql::Dialect::MongoDb), "select * from sales");
    // With no views, even a matching table name adds no WITH.
    EXPECT_EQ(inject_logical_view_ctes("select * from sales", {}, sql::Dialect::DuckDb), "select * from sales");
}

}  // namespace
}  // namespace varnoth
