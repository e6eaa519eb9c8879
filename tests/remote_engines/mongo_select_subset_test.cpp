/*
 * Pins down which SELECT statements parse_select accepts for MongoDB, what it reads from them and
 * how it words its refusals. One test compares refusals word for word, the next checks that
 * malformed SQL is reported before an unsupported feature is, and the last two read the parsed
 * fields, literal types and limits out of accepted statements.
 */
#include "query_engine/mongodb/select_subset.hpp"

#include "common/error.hpp"

#include <gtest/gtest.h>

namespace varnoth::mongo_sql {
namespace {

// Turns the outcome into text that a table can compare. Only InvalidInput is caught, so another
// exception type leaves the helper and fails the test.
std::string error_of(std::string_view sql) {
    try {
        parse_select(sql);
    } catch (const InvalidInput& e) {
        return e.what();
    }
    return "<accepted>";
}

TEST(MongoSelectSubset, RefusesWithItsFixedMessages) {
    struct Case {
        const char* sql;
        const char* message;
    };
    // UPDATE before a SELECT shows that the first statement decides. In a = 1 AND b = 2 the top
    // operator is AND, a binary operator other than =, so it gets the equality message, while a
    // bracketed comparison gets the general one. -3 is a minus applied to 3, not a literal, and
    // "Oslo" in double quotes is an identifier.
    const Case cases[] = {
        {"   ", "Empty SQL"},
        {"-- only a comment\n", "Empty SQL"},
        {"/* block */ ;", "Empty SQL"},
        {"INSERT INTO t VALUES (1)", "Only SELECT is supported for MongoDB"},
        {"UPDATE t SET a = 1; SELECT a FROM t", "Only SELECT is supported for MongoDB"},
        {"SELECT a FROM t UNION SELECT a FROM u", "Only simple SELECT is supported for MongoDB"},
        {"VALUES (1), (2)", "Only simple SELECT is supported for MongoDB"},
        {"(SELECT a FROM t)", "Only simple SELECT is supported for MongoDB"},
        {"SELECT 1", "FROM clause required"},
        {"SELECT a FROM (SELECT a FROM t)", "Only single collection supported"},
        {"SELECT a FROM (SELECT a FROM t) AS s", "Only single collection supported"},
        {"SELECT a FROM generate_series(1, 3)", "Only single collection supported"},
        {"SELECT a FROM (t JOIN u ON t.id = u.id)", "Only single collection supported"},
        {"SELECT FROM t", "SELECT list is empty"},
        {"SELECT COUNT(*) FROM t", "Only *, column names, or column AS alias are supported"},
        {"SELECT t.a FROM t", "Only *, column names, or column AS alias are supported"},
        {"SELECT a + 1 FROM t", "Only *, column names, or column AS alias are supported"},
        {"SELECT upper(a) AS u FROM t", "Only simple column identifiers in projection"},
        {"SELECT t.a AS x FROM t", "Only simple column identifiers in projection"},
        {"SELECT t.* FROM t", "Unsupported SELECT item"},
        {"SELECT *, COUNT(*) FROM t", "Only *, column names, or column AS alias are supported"},
        {"SELECT a FROM t WHERE a IS NULL", "Unsupported WHERE expression"},
        {"SELECT a FROM t WHERE a IN (1, 2)", "Unsupported WHERE expression"},
        {"SELECT a FROM t WHERE (a = 1)", "Unsupported WHERE expression"},
        {"SELECT a FROM t WHERE a LIKE 'x%'", "Unsupported WHERE expression"},
        {"SELECT a FROM t WHERE a BETWEEN 1 AND 2", "Unsupported WHERE expression"},
        {"SELECT a FROM t WHERE NOT a = 1", "Unsupported WHERE expression"},
        {"SELECT a FROM t WHERE a", "Unsupported WHERE expression"},
        {"SELECT a FROM t WHERE a = 1 AND b = 2", "Only equality (=) supported in WHERE"},
        {"SELECT a FROM t WHERE a = 1 OR b = 2", "Only equality (=) supported in WHERE"},
        {"SELECT a FROM t WHERE a > 1", "Only equality (=) supported in WHERE"},
        {"SELECT a FROM t WHERE a <> 1", "Only equality (=) supported in WHERE"},
        {"SELECT a FROM t WHERE 1 = a", "WHERE left side must be a column name"},
        {"SELECT a FROM t WHERE t.a = 1", "WHERE left side must be a column name"},
        {"SELECT a FROM t WHERE a = -3", "WHERE right side must be a literal"},
        {"SELECT a FROM t WHERE a = \"Oslo\"", "WHERE right side must be a literal"},
        {"SELECT a FROM t WHERE a = b", "WHERE right side must be a literal"},
        {"SELECT a FROM t WHERE a = 1e999", "Unsupported numeric literal: 1e999"},
        {"SELECT a FROM t WHERE a = ?", "Unsupported literal in WHERE"},
        {"SELECT a FROM t WHERE a = $1", "Unsupported literal in WHERE"},
        {"SELECT a FROM t WHERE a = N'x'", "Unsupported literal in WHERE"},
        {"SELECT a FROM t WHERE a = X'ff'", "Unsupported literal in WHERE"},
        {"SELECT a FROM t WHERE a = $$x$$", "Unsupported literal in WHERE"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.sql), c.message) << c.sql;
}

TEST(MongoSelectSubset, SyntaxErrorsComeFirstAndNameTheirPlace) {
    // The INSERT with its extra bracket would be refused as not a SELECT if syntax were not
    // checked first. In the row with extra words, extra can be an alias, so words is what cannot
    // be parsed.
    for (const char* sql : {"SELEC a FROM t", "SELECT a FROM t WHERE", "SELECT 'open FROM t", "SELECT a FROM t; FOO",
                            "SELECT a FROM t WHERE a = 1 AND", "SELECT a FROM t extra words",
                            "INSERT INTO t VALUES (1)); SELECT a FROM t"}) {
        std::string error = error_of(sql);
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the rest of the message open.
        EXPECT_EQ(error.rfind("SQL parse error: ", 0), 0u) << sql << " -> " << error;
        EXPECT_NE(error.find(" at line 1, column "), std::string::npos) << error;
    }
    // A statement after the first must parse, though it is not run.
    EXPECT_EQ(error_of("SELECT a FROM t; DELETE FROM t"), "<accepted>");
    // Deep nesting is a parse error, not a crash.
    EXPECT_EQ(error_of("SELECT a FROM t WHERE a = " + std::string(5000, '(')).rfind("SQL parse error", 0), 0u);
}

TEST(MongoSelectSubset, ReadsCollectionProjectionFilterAndLimit) {
    ParsedSelect p = parse_select("  SELECT name AS n, age FROM users WHERE city = 'Oslo' LIMIT 5  ");
    EXPECT_EQ(p.collection, "users");
    // Each pair is the output name, then the source column: name AS n gives n and name, and a
    // column without an alias repeats its own name.
    EXPECT_EQ(p.projection, (std::vector<std::pair<std::string, std::string>>{{"n", "name"}, {"age", "age"}}));
    EXPECT_FALSE(p.select_all);
    // ASSERT, not EXPECT, because the next lines dereference the filter.
    ASSERT_TRUE(p.filter);
    EXPECT_EQ(p.filter->first, "city");
    EXPECT_EQ(std::get<std::string>(p.filter->second), "Oslo");
    EXPECT_EQ(p.limit, 5);

    // An alias without AS, a database prefix, a join, ORDER BY and OFFSET are accepted here. Only
    // the last part of the qualified name becomes the collection, and the star wins over the named
    // column, leaving the projection empty.
    ParsedSelect q = parse_select("select \"Full Name\" nick, * from mydb.\"Orders\" o join x on o.a = x.a "
                                  "where `it's` = 'a''b' order by 1 limit 3 offset 2");
    EXPECT_EQ(q.collection, "Orders");
    EXPECT_TRUE(q.select_all);
    EXPECT_TRUE(q.projection.empty());
    EXPECT_EQ(q.filter->first, "it's");
    EXPECT_EQ(std::get<std::string>(q.filter->second), "a'b");
}

TEST(MongoSelectSubset, LiteralValuesAndLimits) {
    auto value = [](std::string_view where) { return parse_select("SELECT a FROM t WHERE a = " + std::string(where)).filter->second; };
    EXPECT_EQ(std::get<int64_t>(value("12")), 12);
    EXPECT_EQ(std::get<int64_t>(value("9223372036854775807")), INT64_MAX);
    // One above INT64_MAX no longer fits int64_t and becomes a double, which holds 2 to the power
    // 63 exactly, so the equality is sound.
    EXPECT_EQ(std::get<double>(value("9223372036854775808")), 9223372036854775808.0);
    EXPECT_EQ(std::get<double>(value("2.5")), 2.5);
    EXPECT_EQ(std::get<double>(value("1e3")), 1000.0);
    EXPECT_EQ(std::get<bool>(value("TRUE")), true);
    EXPECT_EQ(std::get<bool>(value("false")), false);
    // NULL gives a filter whose value is empty, which differs from having no filter.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(value("NULL")));
    EXPECT_EQ(std::get<std::string>(value("''")), "");

    auto limit = [](std::string_view tail) { return parse_select("SELECT * FROM t " + std::string(tail)).limit; };
    EXPECT_EQ(limit(""), 100);
    // Limits are clamped to 1 through 10000, both ends included.
    EXPECT_EQ(limit("LIMIT 0"), 1);
    EXPECT_EQ(limit("LIMIT 50000"), 10000);
    EXPECT_EQ(limit("LIMIT 10000"), 10000);
    EXPECT_EQ(limit("LIMIT 7"), 7);
    // A limit that is not a plain integer within range of the type falls back to the default, so
    // the twenty-digit number gives 100 and not the cap of 10000.
    EXPECT_EQ(limit("LIMIT ALL"), 100);
    EXPECT_EQ(limit("LIMIT 2.5"), 100);
    EXPECT_EQ(limit("LIMIT 99999999999999999999"), 100);
    EXPECT_EQ(limit("LIMIT 1 + 1"), 100);
}

}  // namespace
}  // namespace varnoth::mongo_sql
