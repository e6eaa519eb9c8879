#include "sql/parser.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace varnoth::sql {
namespace {

TEST(Parser, StatementCountKindAndSyntaxErrors) {
    struct Case {
        const char* sql;
        size_t count;
        bool error;
        StatementKind kind;  // of the first statement (Other when none is known)
    };
    const Case cases[] = {
        {"SELECT 1", 1, false, StatementKind::Query},
        {"SELECT 1;", 1, false, StatementKind::Query},
        {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", 1, false, StatementKind::Query},
        {"VALUES (1), (2)", 1, false, StatementKind::Query},
        {"(SELECT 1) UNION ALL (SELECT 2)", 1, false, StatementKind::Query},
        {"FROM t", 1, false, StatementKind::Query},
        {"SELECT 1; SELECT 2", 2, false, StatementKind::Query},
        {"SHOW TABLES", 1, false, StatementKind::Show},
        {"DESCRIBE t", 1, false, StatementKind::Show},
        {"EXPLAIN SELECT 1", 1, false, StatementKind::Other},
        {"DELETE FROM t", 1, false, StatementKind::Other},
        {"SELECT 1; DROP TABLE t", 2, false, StatementKind::Other},
        {"COPY t TO '/tmp/x.csv'", 1, false, StatementKind::Other},
        {"ATTACH '/tmp/x.duckdb'", 1, false, StatementKind::Other},
        {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", 1, false, StatementKind::Other},
        {"SELECT * FROM `my-project.ds.tbl`", 1, false, StatementKind::Query},
        {"", 0, false, StatementKind::Other},
        {" ; ", 0, false, StatementKind::Other},
        {"-- only a comment", 0, false, StatementKind::Other},
        {"SELEC 1", 0, true, StatementKind::Other},
        {"SELECT TOP 5 * FROM t", 0, true, StatementKind::Other},
        {"SELECT [name] FROM t", 1, false, StatementKind::Query},  // a list literal in DuckDB
        {"SELECT * INTO t2 FROM t", 0, true, StatementKind::Other},
        {"SELECT 'unterminated", 0, true, StatementKind::Other},
    };
    for (const auto& c : cases) {
        ParsedSql p = parse_sql(c.sql);
        EXPECT_EQ(p.syntax_error.has_value(), c.error) << c.sql;
        EXPECT_EQ(p.statement_count, c.count) << c.sql;
        if (c.count > 0) {
            ASSERT_FALSE(p.kinds.empty()) << c.sql;
            EXPECT_EQ(p.kinds[0], c.kind) << c.sql;
        }
    }
}

TEST(Parser, SyntaxErrorCarriesTheParserText) {
    ParsedSql p = parse_sql("SELEC 1");
    ASSERT_TRUE(p.syntax_error);
    EXPECT_EQ(*p.syntax_error, "syntax error at or near \"SELEC\"");
    StatementCount c = count_statements("SELECT 1; SELEC 2");
    EXPECT_EQ(c.count, 0u);
    ASSERT_TRUE(c.syntax_error);
    EXPECT_NE(c.syntax_error->find("syntax error at or near \"SELEC\""), std::string::npos);
    EXPECT_EQ(count_statements("INSERT INTO t VALUES (1); CREATE TABLE u (a INT)").count, 2u);
}

// The engine reads SQL up to a NUL byte, and cannot take text that is not UTF-8: neither may pass
// as the statements before it, nor fail the parse as the engine's own fault.
TEST(Parser, TextTheEngineCannotReadIsASyntaxError) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string("SELECT 1\0; DROP TABLE t", 23), "SQL text holds a NUL byte"},
        {std::string(8, '\0'), "SQL text holds a NUL byte"},
        {"SELECT '\xff'", "SQL text is not valid UTF-8"},
    };
    for (const auto& [sql, error] : cases) {
        const ParsedSql p = parse_sql(sql);
        EXPECT_EQ(p.syntax_error, error);
        EXPECT_EQ(p.statement_count, 0u);
        EXPECT_EQ(count_statements(sql).syntax_error, error);
    }
}

// A literal past a double's range comes back from DuckDB as a bare Infinity, no JSON: the
// statement is refused with why, as bad SQL, not thrown as the parser's own fault.
TEST(Parser, ANumberPastADoublesRangeIsASyntaxError) {
    for (const char* sql : {"SELECT 1e999", "SELECT id FROM t WHERE amount > -1e999", "SELECT 88e8888888888 >> 2"}) {
        const ParsedSql p = parse_sql(sql);
        ASSERT_TRUE(p.syntax_error) << sql;
        EXPECT_NE(p.syntax_error->find("past the range of a double"), std::string::npos) << sql;
    }
    EXPECT_TRUE(parse_sql("SELECT 'Infinity'::DOUBLE, 1e308").is_single_query());
}

TEST(Parser, PrintsAnAstBackToSql) {
    ParsedSql p = parse_sql("select a, b as bee from `s`.t where a > 1");
    ASSERT_TRUE(p.is_single_query());
    EXPECT_EQ(print_query(p.node()), "SELECT a, b AS bee FROM s.t WHERE (a > 1)");
    // String literals survive byte for byte.
    ParsedSql q = parse_sql("SELECT 'it''s \"x\" `y`\n\\' AS v");
    ASSERT_TRUE(q.is_single_query());
    EXPECT_EQ(print_query(q.node()), "SELECT 'it''s \"x\" `y`\n\\' AS v");
}

TEST(Parser, ParsesFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                ParsedSql p = parse_sql("SELECT c" + std::to_string(t) + " FROM t" + std::to_string(i));
                if (p.is_single_query() &&
                    p.node()["from_table"]["table_name"] == "t" + std::to_string(i))
                    ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 400);
}

// One thread reuses one parser connection, whose statements are prepared again every thousand uses.
TEST(Parser, ParsesAndPrintsAlikePastTheStatementsRenewal) {
    for (int i = 0; i < 2500; ++i) {
        const std::string table = "t" + std::to_string(i);
        ParsedSql p = parse_sql("select a from " + table);
        ASSERT_TRUE(p.is_single_query()) << i;
        ASSERT_EQ(print_query(p.node()), "SELECT a FROM " + table) << i;
    }
}

}  // namespace
}  // namespace varnoth::sql
