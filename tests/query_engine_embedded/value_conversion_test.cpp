// Every type the embedded engine can return, mapped to its JSON cell and column type text.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/embedded_session.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

struct Case {
    const char* expression;  // one SQL value
    const char* cell;        // its JSON cell
    const char* type;        // its column type text
};

// The NULL of each type is checked by the same table: every expression is also cast from NULL.
const Case kCases[] = {
    {"true", "true", "Boolean"},
    {"(-128)::TINYINT", "-128", "Int8"},
    {"32767::SMALLINT", "32767", "Int16"},
    {"(-2147483648)::INTEGER", "-2147483648", "Int32"},
    {"(-9223372036854775808)::BIGINT", "-9223372036854775808", "Int64"},
    {"9223372036854775807::BIGINT", "9223372036854775807", "Int64"},
    {"9007199254740993::BIGINT", "9007199254740993", "Int64"},
    {"255::UTINYINT", "255", "UInt8"},
    {"65535::USMALLINT", "65535", "UInt16"},
    {"4294967295::UINTEGER", "4294967295", "UInt32"},
    {"18446744073709551615::UBIGINT", "18446744073709551615", "UInt64"},
    {"(-170141183460469231731687303715884105728)::HUGEINT", "\"-170141183460469231731687303715884105728\"",
     "Decimal128(38, 0)"},
    {"340282366920938463463374607431768211455::UHUGEINT", "\"340282366920938463463374607431768211455\"",
     "Decimal128(38, 0)"},
    {"0.1::FLOAT", "0.1", "Float32"},
    {"0.00004::DOUBLE", "4e-05", "Float64"},
    {"2.71828::DOUBLE", "2.71828", "Float64"},
    {"99999999.99::DOUBLE", "99999999.99", "Float64"},
    {"'NaN'::DOUBLE", "null", "Float64"},
    {"'-Infinity'::FLOAT", "null", "Float32"},
    {"(-0.05)::DECIMAL(4,2)", "\"-0.05\"", "Decimal128(4, 2)"},
    {"12345.6789::DECIMAL(9,4)", "\"12345.6789\"", "Decimal128(9, 4)"},
    {"(-123456789012.345678)::DECIMAL(18,6)", "\"-123456789012.345678\"", "Decimal128(18, 6)"},
    {"12345678901234567890123456.789012345678::DECIMAL(38,12)", "\"12345678901234567890123456.789012345678\"",
     "Decimal128(38, 12)"},
    {"'it''s \"q\"\n'::VARCHAR", "\"it's \\\"q\\\"\\n\"", "Utf8"},
    {"'\\x00A\\xFF'::BLOB", "\"\\\\x00A\\\\xFF\"", "Binary"},
    {"'2024-02-29'::DATE", "\"2024-02-29\"", "Date32"},
    {"'0044-03-15 (BC)'::DATE", "\"-0043-03-15\"", "Date32"},
    {"'infinity'::DATE", "\"infinity\"", "Date32"},
    {"'13:45:01.5'::TIME", "\"13:45:01.5\"", "Time64(Microsecond)"},
    {"'2024-02-29 13:45:01.123456'::TIMESTAMP", "\"2024-02-29T13:45:01.123456\"", "Timestamp(Microsecond, None)"},
    {"'1969-12-31 23:59:59'::TIMESTAMP_S", "\"1969-12-31T23:59:59\"", "Timestamp(Second, None)"},
    {"'2024-01-01 00:00:00.25'::TIMESTAMP_MS", "\"2024-01-01T00:00:00.25\"", "Timestamp(Millisecond, None)"},
    {"'2024-01-01 00:00:00.123456789'::TIMESTAMP_NS", "\"2024-01-01T00:00:00.123456789\"",
     "Timestamp(Nanosecond, None)"},
    {"'2024-06-01 12:00:00+02'::TIMESTAMPTZ", "\"2024-06-01T10:00:00Z\"", "Timestamp(Microsecond, Some(\"UTC\"))"},
    {"'-infinity'::TIMESTAMP", "\"-infinity\"", "Timestamp(Microsecond, None)"},
    // The longest texts a timestamp can have.
    {"'294246-12-31 23:59:59.999999+00'::TIMESTAMPTZ", "\"294246-12-31T23:59:59.999999Z\"",
     "Timestamp(Microsecond, Some(\"UTC\"))"},
    {"'290000-01-01 (BC) 12:34:56.789012'::TIMESTAMP", "\"-289999-01-01T12:34:56.789012\"",
     "Timestamp(Microsecond, None)"},
    {"INTERVAL '1 year 2 months 3 days 04:05:06.5'", "\"P1Y2M3DT4H5M6.5S\"", "Interval(MonthDayNano)"},
    {"INTERVAL '0 seconds'", "\"PT0S\"", "Interval(MonthDayNano)"},
    {"'6f1c0b4e-8a3b-4c2d-9e5f-0123456789ab'::UUID", "\"6f1c0b4e-8a3b-4c2d-9e5f-0123456789ab\"", "Utf8"},
    {"'00000000-0000-0000-0000-000000000001'::UUID", "\"00000000-0000-0000-0000-000000000001\"", "Utf8"},
    {"'b'::ENUM('a', 'b')", "\"b\"", "Dictionary(UInt8, Utf8)"},
    {"[1, NULL, 3]", "\"[1,null,3]\"", "List(Int32)"},
    {"[{'k': 'x', 'v': [1.5]}]", "\"[{\\\"k\\\":\\\"x\\\",\\\"v\\\":[\\\"1.5\\\"]}]\"",
     "List(Struct(k: Utf8, v: List(Decimal128(2, 1))))"},
    {"{'a': 1, 'b': 'two'}", "\"{\\\"a\\\":1,\\\"b\\\":\\\"two\\\"}\"", "Struct(a: Int32, b: Utf8)"},
    {"MAP {'x': 1, 'y': 2}", "\"{\\\"x\\\":1,\\\"y\\\":2}\"", "Map(Utf8, Int32)"},
    {"[1, 2]::INTEGER[2]", "\"[1,2]\"", "FixedSizeList(2, Int32)"},
    {"union_value(num := 2)::UNION(num INTEGER, str VARCHAR)", "\"2\"", "Union(num: Int32, str: Utf8)"},
    {"'101'::BIT", "\"101\"", "Binary"},
};

TEST(ValueConversion, EveryTypeMapsToItsCellAndTypeNameAndItsNullToNull) {
    embedded::EmbeddedSession session;
    for (const Case& c : kCases) {
        // Each value stands in a table next to a NULL of its own type, so both go through the
        // same vector (the NULL being marked in the validity mask).
        const std::string sql = std::string("SELECT v FROM (SELECT ") + c.expression +
                                " AS v UNION ALL SELECT NULL) ORDER BY v IS NULL";
        QueryResult result = session.execute_query(sql);
        ASSERT_EQ(result.rows.size(), 2u) << c.expression;
        EXPECT_EQ(result.rows[0][0].dump(), c.cell) << c.expression;
        EXPECT_TRUE(result.rows[1][0].is_null()) << c.expression;
        session.run_trusted(std::string("CREATE OR REPLACE VIEW typed AS SELECT ") + c.expression + " AS v");
        EXPECT_EQ(session.get_schema_info().tables.at(0).columns.at(0).data_type, c.type) << c.expression;
    }
}

TEST(ValueConversion, ColumnNamesSurviveAnEmptyResultAndRowsSpanSeveralChunks) {
    embedded::EmbeddedSession session;
    QueryResult empty = session.execute_query("SELECT 1 AS a, 'x' AS b WHERE false");
    EXPECT_EQ(empty.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(empty.row_count, 0u);

    QueryResult many = session.execute_query(
        "SELECT i, CASE WHEN i % 3 = 0 THEN NULL ELSE i::VARCHAR END AS s FROM range(5000) t(i) ORDER BY i");
    ASSERT_EQ(many.row_count, 5000u);
    EXPECT_EQ(many.rows[4999][0], 4999);
    EXPECT_TRUE(many.rows[4998][1].is_null());
    EXPECT_EQ(many.rows[4997][1], "4997");
}

// Nested values, union members and enum labels are looked up per chunk; rows of the second chunk
// must read their own values, and enums of every code width their own labels. A union cell is the
// JSON text of its member's value, like every nested cell.
TEST(ValueConversion, NestedValuesUnionsAndWideEnumsReadTheirOwnRowInEveryChunk) {
    embedded::EmbeddedSession session;
    session.run_trusted("CREATE TYPE e300 AS ENUM (SELECT 'e' || i FROM range(300) t(i))");
    session.run_trusted("CREATE TYPE e70k AS ENUM (SELECT 'h' || i FROM range(70000) t(i))");
    QueryResult result = session.execute_query(
        "SELECT CASE WHEN i % 2 = 0 THEN union_value(num := i)::UNION(num BIGINT, str VARCHAR) "
        "            ELSE union_value(str := 's' || i)::UNION(num BIGINT, str VARCHAR) END AS u, "
        "       CASE WHEN i % 3 = 0 THEN NULL ELSE [i, NULL] END AS l, "
        "       CASE WHEN i % 4 = 0 THEN NULL ELSE {'a': i, 'b': [i::DECIMAL(6,1)]} END AS s, "
        "       MAP {i: 'v' || i} AS m, ('e' || (i % 300))::e300 AS e, ('h' || (i * 7 % 70000))::e70k AS h, "
        "       TIMESTAMP '1969-12-31 23:59:59.5' - to_microseconds(i) AS t "
        "FROM range(3000) t(i) ORDER BY i");
    ASSERT_EQ(result.row_count, 3000u);
    const std::pair<size_t, const char*> expected[] = {
        {0, R"(["0",null,null,"{\"0\":\"v0\"}","e0","h0","1969-12-31T23:59:59.5"])"},
        {2049, R"(["\"s2049\"",null,"{\"a\":2049,\"b\":[\"2049.0\"]}","{\"2049\":\"v2049\"}","e249","h14343",)"
               R"("1969-12-31T23:59:59.497951"])"},
        {2999, R"(["\"s2999\"","[2999,null]","{\"a\":2999,\"b\":[\"2999.0\"]}","{\"2999\":\"v2999\"}","e299",)"
               R"("h20993","1969-12-31T23:59:59.497001"])"},
    };
    for (const auto& [row, cells] : expected) EXPECT_EQ(Json(result.rows[row]).dump(), cells) << row;
}

// The answer's text written straight from the chunks reads byte for byte as the record's text,
// for every type, NULLs, escapes, text that is not ASCII, several chunks and a cut at max_rows.
TEST(ValueConversion, TextWrittenFromChunksIsTheRecordsText) {
    embedded::EmbeddedSession session;
    auto same_text = [&](const std::string& sql, uint64_t max_rows) {
        std::string from_record, from_chunks;
        session.execute_query(sql, CancelToken(), max_rows).write_json(from_record);
        session.execute_query_text(sql, max_rows).write_json(from_chunks);
        EXPECT_EQ(from_chunks, from_record) << sql;
    };
    for (const Case& c : kCases)
        same_text(std::string("SELECT v, v AS \"v \"\"2\"\"\" FROM (SELECT ") + c.expression +
                      " AS v UNION ALL SELECT NULL) ORDER BY v IS NULL",
                  10);
    same_text("SELECT 'héllo ' || chr(1) || chr(127) || '\\ ☃' AS s, 1e300 AS big, -0.0 AS z, 100.0::DOUBLE AS d", 10);
    same_text("SELECT i, CASE WHEN i % 3 = 0 THEN NULL ELSE i::VARCHAR END AS s, [i] AS l FROM range(5000) t(i) "
              "ORDER BY i",
              4321);
    same_text("SELECT 1 AS a WHERE false", 10);
    same_text("SELECT 1 AS a; SELECT 2 AS b, 'x' AS c", 10);

    ResultText cut = session.execute_query_text("SELECT i FROM range(10) t(i) ORDER BY i", 3);
    EXPECT_EQ(cut.row_count(), 3u);
    EXPECT_EQ(cut.rows, "[0],[1],[2]");
    EXPECT_EQ(cut.row_size(2), 3u);
    EXPECT_EQ(cut.to_json(), Json::parse(R"({"columns":["i"],"rows":[[0],[1],[2]],"row_count":3})"));
}

// A date's text is kept from row to row: rows that change day, go back to an earlier day or lie
// before 1970, in two columns that rarely share their day, each read as DuckDB itself writes them,
// in the record, in the text, and in the capped text, whose chunks are written on several threads.
TEST(ValueConversion, DatesAndTimestampsReadAsDuckDbWritesThemWhateverTheRowBefore) {
    embedded::EmbeddedSession session;
    const std::string sql =
        "SELECT t, replace(CAST(t AS VARCHAR), ' ', 'T') AS t_text, CAST(t AS DATE) AS d, "
        "CAST(CAST(t AS DATE) AS VARCHAR) AS d_text, e, CAST(e AS VARCHAR) AS e_text FROM (SELECT i, "
        "TIMESTAMP '1969-12-30 22:00:00' + INTERVAL (i * 7 % 61) HOUR AS t, "
        "DATE '1969-11-02' + CAST(i * 13 % 997 AS INTEGER) AS e FROM range(10000) r(i)) ORDER BY i";
    QueryResult record = session.execute_query(sql);
    const Json text = session.execute_query_text(sql, 10000).to_json()["rows"];
    const Json capped = session.execute_query_text_capped(sql, ResultCaps{}).result.to_json()["rows"];
    ASSERT_EQ(text.size(), 10000u);
    ASSERT_EQ(capped.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        ASSERT_EQ(capped[i], text[i]) << i;
        ASSERT_EQ(text[i][0], text[i][1]) << i;
        ASSERT_EQ(text[i][2], text[i][3]) << i;
        ASSERT_EQ(text[i][4], text[i][5]) << i;
        ASSERT_EQ(Json(record.rows[i]), text[i]) << i;
    }
}

}  // namespace
}  // namespace varnoth
