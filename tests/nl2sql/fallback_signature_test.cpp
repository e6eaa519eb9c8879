/*
 * Pins down the hash that identifies a schema text and the fixed queries that are built from a
 * schema without asking a model. Two small helpers spell out the expected window-function
 * templates, so the table of cases reads as inputs beside results. Each case passes schema text,
 * analysis mode, temporal flag and dialect to one function and compares the whole string, blanks
 * and line breaks included. A last test feeds the produced SQL to the parser, which shows that
 * quoting holds for awkward names.
 */
#include "nl2sql/schema_signature.hpp"
#include "nl2sql/sql_fallback.hpp"

#include "sql/parser.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

TEST(SchemaSignature, Sha256OfTheExactText) {
    EXPECT_EQ(schema_signature(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(schema_signature("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The hash covers the raw text, not the parsed JSON: swapping two keys or adding one blank
    // gives a different signature, so callers have to hash exactly the same bytes to find the same
    // entry again.
    EXPECT_NE(schema_signature(R"({"a":1,"b":2})"), schema_signature(R"({"b":2,"a":1})"));
    EXPECT_NE(schema_signature(R"({"a":1})"), schema_signature(R"({"a": 1})"));
    EXPECT_EQ(schema_signature_for_external("abc"), schema_signature("abc"));
}

// The table argument must arrive already quoted, since it is pasted in as is. ORDER BY 1 inside
// the window is a constant, so this template needs no known column.
std::string row_number(const std::string& table) {
    return "WITH base AS (\n  SELECT *, ROW_NUMBER() OVER (ORDER BY 1) AS _row_num\n  FROM " + table +
           "\n)\nSELECT * FROM base LIMIT 200";
}
std::string lag(const std::string& column, const std::string& table) {
    return "WITH base AS (\n  SELECT *, LAG(1) OVER (ORDER BY " + column + ") AS _lag_1\n  FROM " + table +
           "\n)\nSELECT * FROM base LIMIT 200";
}

TEST(SqlFallback, TemplatesByModeAndTable) {
    // A blank name, a numeric name and an entry that is not an object are each passed over, which
    // leaves orders as the first usable table.
    const char* blank_first = R"({"tables":[{"name":"  "},{"name":5},"x",{"name":"orders"}]})";
    const char* padded = R"({"tables":[{"name":" orders ","columns":[{"name":"Order Date","data_type":"varchar"}]}]})";
    // The first column is an int and must be skipped; the LAG template has to order by the second
    // one.
    const char* by_type = R"({"tables":[{"name":"t","columns":[{"name":"id","data_type":"int"},{"name":"updated","data_type":"TIMESTAMP"}]}]})";
    const char* no_temporal = R"({"tables":[{"name":"t","columns":[{"name":"id","data_type":"int"}]}]})";
    // Names padded with Unicode spaces (no-break, em, ideographic) are trimmed like blanks.
    const char* unicode_padded =
        R"({"tables":[{"name":"\u3000"},{"name":"\u00a0orders\u2003","columns":[{"name":"\u00a0day\u3000","data_type":"date"}]}]})";
    struct Case {
        const char* schema;
        AnalysisMode mode;
        bool temporal;
        std::optional<std::string> expected;
        // Defaults to DuckDB, so a row names a dialect just where the quoting differs.
        sql::Dialect dialect = sql::Dialect::DuckDb;
    };
    // LAG needs both MlAnalytics with the temporal flag and a temporal column; lacking either,
    // that mode gets ROW_NUMBER. Quoting follows the dialect argument: sales.orders stays one
    // identifier for DuckDB but becomes two quoted parts for PostgreSQL, while BigQuery wraps the
    // whole path in backticks and escapes an inner backtick with a backslash. No usable table, or
    // text that is not JSON, gives no query at all.
    const Case cases[] = {
        {blank_first, AnalysisMode::BasicSql, false, "SELECT * FROM \"orders\" LIMIT 200"},
        {padded, AnalysisMode::Auto, true, "SELECT * FROM \"orders\" LIMIT 200"},
        {padded, AnalysisMode::AdvancedSql, true, row_number("\"orders\"")},
        {padded, AnalysisMode::MlAnalytics, false, row_number("\"orders\"")},
        {padded, AnalysisMode::MlAnalytics, true, lag("\"Order Date\"", "\"orders\"")},
        {by_type, AnalysisMode::MlAnalytics, true, lag("\"updated\"", "\"t\"")},
        {no_temporal, AnalysisMode::MlAnalytics, true, row_number("\"t\"")},
        {unicode_padded, AnalysisMode::BasicSql, false, "SELECT * FROM \"orders\" LIMIT 200"},
        {unicode_padded, AnalysisMode::MlAnalytics, true, lag("\"day\"", "\"orders\"")},
        {R"({"tables":[{"name":"a\"b"}]})", AnalysisMode::Auto, false, "SELECT * FROM \"a\"\"b\" LIMIT 200"},
        {R"({"tables":[{"name":"sales.orders"}]})", AnalysisMode::Auto, false, "SELECT * FROM \"sales.orders\" LIMIT 200"},
        // Quoted for the engine that runs it; the kind the schema text names changes nothing.
        {R"({"tables":[{"name":"sales.orders"}]})", AnalysisMode::Auto, false, "SELECT * FROM \"sales\".\"orders\" LIMIT 200",
         sql::Dialect::PostgreSql},
        {R"({"engine_kind":"postgresql","tables":[{"name":"sales.orders"}]})", AnalysisMode::Auto, false,
         "SELECT * FROM \"sales.orders\" LIMIT 200"},
        {R"({"tables":[{"name":"proj.ds.t`x"}]})", AnalysisMode::Auto, false, "SELECT * FROM `proj.ds.t\\`x` LIMIT 200",
         sql::Dialect::BigQuery},
        {R"({"engine_kind":"bigquery","tables":[{"name":"proj.ds.t`x"}]})", AnalysisMode::Auto, false,
         "SELECT * FROM \"proj.ds.t`x\" LIMIT 200"},
        {R"({"engine_kind":"duckdb","tables":[{"name":"t","columns":[{"name":"a`b","data_type":"date"}]}]})",
         AnalysisMode::MlAnalytics, true, lag("`a\\`b`", "`t`"), sql::Dialect::BigQuery},
        {R"({"tables":[{"name":" "}]})", AnalysisMode::Auto, false, std::nullopt},
        {R"({"tables":[]})", AnalysisMode::Auto, false, std::nullopt},
        {R"({"engine_kind":"duckdb"})", AnalysisMode::Auto, false, std::nullopt},
        {"not json", AnalysisMode::Auto, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deterministic_sql_fallback(c.schema, c.mode, c.temporal, c.dialect), c.expected) << c.schema;
}

TEST(SqlFallback, TemplatesParseAsOneQuery) {
    // The names hold a quote, a semicolon and a keyword. Doubling the quote keeps the table name
    // one identifier, "we""ird; DROP"; without that the semicolon would end the statement and the
    // parser would not see a single query.
    const char* schema = R"({"tables":[{"name":"we\"ird; DROP","columns":[{"name":"day\"s","data_type":"date"}]}]})";
    for (AnalysisMode mode : {AnalysisMode::Auto, AnalysisMode::AdvancedSql, AnalysisMode::MlAnalytics}) {
        auto sql = deterministic_sql_fallback(schema, mode, true, sql::Dialect::DuckDb);
        // Stops here on an empty result, because the next line dereferences it.
        ASSERT_TRUE(sql);
        EXPECT_TRUE(sql::parse_sql(*sql).is_single_query()) << *sql;
    }
}

}  // namespace
}  // namespace varnoth
