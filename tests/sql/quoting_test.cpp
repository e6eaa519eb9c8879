/*
 * Checks that names and strings quoted for a SQL dialect read back as the same text. One shared
 * list of awkward texts goes through two readers: parse_sql, for dialects that quote names with
 * double quotes, and a PostgreSQL server when the environment names one. The backtick dialects,
 * BigQuery and Spark, are held to exact expected strings instead. Input that cannot be quoted has
 * to throw InvalidInput.
 */
#include "sql/quoting.hpp"

#include "common/error.hpp"
#include "sql/parser.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>

namespace varnoth::sql {
namespace {

// Both round-trip tests use each entry as a name and as a string, so an entry must be non-empty
// and free of NUL bytes, which the quoting functions refuse. Keep entries short too: PostgreSQL by
// default cuts identifiers to 63 bytes, and the column name would no longer match.
const std::vector<std::string>& hostile_texts() {
    static const std::vector<std::string> texts = {
        "plain",
        "a\"b",
        "\"; DROP TABLE t; --",
        "it's",
        "'); DELETE FROM t; --",
        "a`b",
        "back\\slash\\",
        "\\'",
        "new\nline\r\ttab",
        "ünïcødé 表 🙂",
        " spaced ",
        "a.b",
        "$$x$$",
        "/* c */ --x",
        "UPPER",
    };
    return texts;
}

TEST(Quoting, DoubleQuoteDialectsRoundTripThroughTheParser) {
    for (Dialect d : {Dialect::DuckDb, Dialect::Trino, Dialect::MongoDb, Dialect::PostgreSql}) {
        for (const auto& text : hostile_texts()) {
            std::string sql = "SELECT " + quote_identifier(d, text) + " FROM " +
                              quote_qualified_name(d, {text, text}) + " WHERE x = " + quote_string_literal(d, text);
            ParsedSql p = parse_sql(sql);
            // A text that escaped its quotes would end the statement early or break its syntax, so
            // this must hold before the tree is read.
            ASSERT_TRUE(p.is_single_query()) << sql;
            const Json& node = p.node();
            // One array entry shows that a.b stayed a single column name and was not read as
            // column b of table a.
            EXPECT_EQ(node["select_list"][0]["column_names"], Json::array({text})) << sql;
            EXPECT_EQ(node["from_table"]["schema_name"], text) << sql;
            EXPECT_EQ(node["from_table"]["table_name"], text) << sql;
            EXPECT_EQ(node["where_clause"]["right"]["value"]["value"], text) << sql;
        }
    }
}

TEST(Quoting, ExactFormsPerDialect) {
    EXPECT_EQ(quote_identifier(Dialect::DuckDb, "a\"b"), "\"a\"\"b\"");
    // BigQuery escapes the backtick with a backslash, so a backslash must itself be doubled;
    // Spark, below, doubles the backtick and leaves a double quote alone.
    EXPECT_EQ(quote_identifier(Dialect::BigQuery, "a`b\\c"), "`a\\`b\\\\c`");
    EXPECT_EQ(quote_qualified_name(Dialect::BigQuery, {"proj", "ds", "tbl"}), "`proj`.`ds`.`tbl`");
    EXPECT_EQ(quote_identifier(Dialect::Spark, "a`b\"c"), "`a``b\"c`");
    EXPECT_EQ(quote_string_literal(Dialect::Spark, "it's \\\n\x01"), "'it\\'s \\\\\\n\\u0001'");
    EXPECT_EQ(quote_string_literal(Dialect::DuckDb, "it's \\"), "'it''s \\'");
    EXPECT_EQ(quote_string_literal(Dialect::PostgreSql, "it's"), "'it''s'");
    // The backslash brings in the E prefix and is doubled; without one, as in the line above, the
    // plain form is kept.
    EXPECT_EQ(quote_string_literal(Dialect::PostgreSql, "it's \\"), "E'it''s \\\\'");
    EXPECT_EQ(quote_string_literal(Dialect::Trino, "a\\b"), "'a\\b'");
    EXPECT_EQ(quote_string_literal(Dialect::BigQuery, "it's\n\"x\"\x01"), "'it\\'s\\n\\\"x\\\"\\x01'");
    // A listed table name: split at its dots where the engine lists schema.table, else whole.
    EXPECT_EQ(quote_table_name(Dialect::Trino, "s.t"), "\"s\".\"t\"");
    // Splitting at both dots would leave an empty part, which is no valid identifier, so the name
    // stays whole.
    EXPECT_EQ(quote_table_name(Dialect::PostgreSql, "s..t"), "\"s..t\"");
    EXPECT_EQ(quote_table_name(Dialect::DuckDb, "s.t"), "\"s.t\"");
    EXPECT_EQ(quote_table_name(Dialect::BigQuery, "p.d.t"), "`p.d.t`");
    EXPECT_EQ(dialect_for_engine_kind("redshift"), Dialect::PostgreSql);
    EXPECT_EQ(dialect_for_engine_kind("bigquery"), Dialect::BigQuery);
    EXPECT_EQ(dialect_for_engine_kind("local_files"), Dialect::DuckDb);
}

TEST(Quoting, RefusesWhatNoDialectCanCarry) {
    EXPECT_THROW(quote_identifier(Dialect::DuckDb, ""), InvalidInput);
    // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
    // end at a.
    EXPECT_THROW(quote_identifier(Dialect::PostgreSql, std::string("a\0b", 3)), InvalidInput);
    EXPECT_THROW(quote_string_literal(Dialect::BigQuery, std::string("a\0b", 3)), InvalidInput);
    EXPECT_THROW(quote_qualified_name(Dialect::Trino, {}), InvalidInput);
}

// Against a real server when the test environment provides one.
TEST(Quoting, RoundTripsThroughPostgreSql) {
    const char* host = std::getenv("VARNOTH_TEST_PG_HOST");
    if (!host) GTEST_SKIP() << "VARNOTH_TEST_PG_HOST not set";
    auto env = [](const char* name) { const char* v = std::getenv(name); return std::string(v ? v : ""); };
    std::string conninfo = "host=" + std::string(host) + " port=" + env("VARNOTH_TEST_PG_PORT") +
                           " user=" + env("VARNOTH_TEST_PG_USER") + " password=" + env("VARNOTH_TEST_PG_PASSWORD") +
                           " dbname=" + env("VARNOTH_TEST_PG_DB") + " connect_timeout=5";
    PGconn* con = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(con), CONNECTION_OK) << PQerrorMessage(con);
    for (const char* setting : {"on", "off"}) {
        PQclear(PQexec(con, ("SET standard_conforming_strings = " + std::string(setting)).c_str()));
        for (const auto& text : hostile_texts()) {
            std::string sql = "SELECT " + quote_string_literal(Dialect::PostgreSql, text) + " AS " +
                              quote_identifier(Dialect::PostgreSql, text);
            PGresult* r = PQexec(con, sql.c_str());
            ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << PQerrorMessage(con);
            EXPECT_EQ(PQntuples(r), 1);
            ASSERT_EQ(PQnfields(r), 1);
            EXPECT_EQ(std::string(PQfname(r, 0)), text) << sql;
            EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), text) << sql << " with standard_conforming_strings " << setting;
            PQclear(r);
        }
    }
    PQfinish(con);
}

}  // namespace
}  // namespace varnoth::sql
