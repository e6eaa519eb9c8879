#include "query_engine/records.hpp"

#include "common/error.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace varnoth {
namespace {

ColumnInfo col(std::string name, std::string type, bool nullable, std::optional<std::string> raw = std::nullopt,
               std::optional<std::string> norm = std::nullopt) {
    return {std::move(name), std::move(type), nullable, std::move(raw), std::move(norm)};
}

struct RenderCase {
    std::string label;
    Json value;  // the in-memory rendering
    std::string compact;
    std::string pretty;
};

TEST(Records, ThreeRenderingsShareKeysAndOrder) {
    const std::vector<RenderCase> cases = {
        {"column without optionals", col("id", "integer", false).to_json(),
         R"({"name":"id","data_type":"integer","nullable":false})",
         "{\n  \"name\": \"id\",\n  \"data_type\": \"integer\",\n  \"nullable\": false\n}"},
        {"column with both optionals", col("amt", "numeric", true, "NUMERIC(10,2)", "float").to_json(),
         R"j({"name":"amt","data_type":"numeric","nullable":true,"raw_data_type":"NUMERIC(10,2)","normalized_type":"float"})j",
         "{\n  \"name\": \"amt\",\n  \"data_type\": \"numeric\",\n  \"nullable\": true,\n"
         "  \"raw_data_type\": \"NUMERIC(10,2)\",\n  \"normalized_type\": \"float\"\n}"},
        {"empty schema", SchemaInfo{}.to_json(), R"({"tables":[]})", "{\n  \"tables\": []\n}"},
        {"schema with kind after tables",
         with_engine_kind(SchemaInfo{{TableInfo{"t", {}}}, std::nullopt}, "trino").to_json(),
         R"({"tables":[{"name":"t","columns":[]}],"engine_kind":"trino"})",
         "{\n  \"tables\": [\n    {\n      \"name\": \"t\",\n      \"columns\": []\n    }\n  ],\n"
         "  \"engine_kind\": \"trino\"\n}"},
        {"result: integer row_count, doubles keep their fraction, UTF-8 as is",
         QueryResult::make({"a", "b"}, {{Json(1), Json(10.0)}, {Json("é\""), Json(nullptr)}}).to_json(),
         R"({"columns":["a","b"],"rows":[[1,10.0],["é\"",null]],"row_count":2})",
         "{\n  \"columns\": [\n    \"a\",\n    \"b\"\n  ],\n  \"rows\": [\n    [\n      1,\n      10.0\n    ],\n"
         "    [\n      \"é\\\"\",\n      null\n    ]\n  ],\n  \"row_count\": 2\n}"},
        {"empty result", QueryResult::make({"x"}, {}).to_json(), R"({"columns":["x"],"rows":[],"row_count":0})",
         "{\n  \"columns\": [\n    \"x\"\n  ],\n  \"rows\": [],\n  \"row_count\": 0\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(compact_json(c.value), c.compact);
        EXPECT_EQ(pretty_json(c.value), c.pretty);
        EXPECT_EQ(Json::parse(c.compact), c.value);  // the in-memory value carries the same keys in order
    }
}

TEST(Records, InvalidUtf8IsReplacedNotThrown) {
    EXPECT_EQ(compact_json(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

// The result text written straight from the rows is the tree's text, byte for byte, and no row's
// text is longer than its size bound.
TEST(Records, ResultTextWrittenFromTheRowsMatchesTheTree) {
    const Row cells = {Json(nullptr), Json(true), Json(-9007199254740993LL), Json(18446744073709551615ULL),
                       Json(0.1), Json(-1.7976931348623157e308), Json(""), Json("plain text 123"),
                       Json("quote \" and \\ slash"), Json("tab\tnew\nline\x01"), Json("\b\f\r\x1f\x7f end \""),
                       Json("{\"k\":\"v\"} then é"), Json("é ü 日本"),
                       Json(std::string("bad \xff\xfe byte")), Json::parse(R"({"k":[1,"x",{"z":null}]})"),
                       Json::array()};
    QueryResult result = QueryResult::make({"a", "b\"c"}, {cells, cells, {}});
    std::string text;
    result.write_json(text);
    EXPECT_EQ(text, compact_json(result.to_json()));
    for (const Row& row : result.rows) {
        std::string row_text;
        write_row_json(row_text, row);
        EXPECT_EQ(row_text, compact_json(Json(row)));
        EXPECT_LE(row_text.size(), row_json_size_bound(row));
    }
}

TEST(Records, WithEngineKindKeepsOnlyTheLastKind) {
    SchemaInfo s = with_engine_kind(with_engine_kind(SchemaInfo{}, "trino"), "mongodb");
    EXPECT_EQ(compact_json(s), R"({"tables":[],"engine_kind":"mongodb"})");
}

struct ReadCase {
    std::string text;
    std::function<Json(std::string_view)> read;  // returns the record re-rendered
    std::string expected;  // compact rendering, or the error message
};

Json read_column(std::string_view t) { return column_info_from_json_text(t).to_json(); }
Json read_table(std::string_view t) { return table_info_from_json_text(t).to_json(); }
Json read_schema(std::string_view t) { return schema_info_from_json_text(t).to_json(); }

TEST(Records, ReadingAcceptsTheFormsAndNamesEachError) {
    const std::vector<ReadCase> cases = {
        // accepted forms
        {R"({"name":"a","data_type":"int","nullable":true,"raw_data_type":null,"extra":[1,{"name":1,"name":2}]})",
         read_column, R"({"name":"a","data_type":"int","nullable":true})"},
        {R"(["a","int",false,"INT4",null])", read_column,
         R"({"name":"a","data_type":"int","nullable":false,"raw_data_type":"INT4"})"},
        {R"({"tables":[["t",[["c","text",true,null,null]]]],"engine_kind":null})", read_schema,
         R"({"tables":[{"name":"t","columns":[{"name":"c","data_type":"text","nullable":true}]}]})"},
        {R"({"columns":[],"name":"t"})", read_table, R"({"name":"t","columns":[]})"},
        // missing and duplicate fields
        {R"({"name":"a","data_type":"int"})", read_column, "missing field `nullable`"},
        {R"({"name":"t"})", read_table, "missing field `columns`"},
        {R"({"engine_kind":"x"})", read_schema, "missing field `tables`"},
        {R"({"name":"a","name":"b","data_type":"int","nullable":true})", read_column, "duplicate field `name`"},
        {R"({"tables":[],"engine_kind":"a","engine_kind":"b"})", read_schema, "duplicate field `engine_kind`"},
        // wrong shapes
        {R"("col")", read_column, R"(invalid type: string "col", expected struct ColumnInfo)"},
        {"7", read_table, "invalid type: integer `7`, expected struct TableInfo"},
        {"null", read_schema, "invalid type: null, expected struct SchemaInfo"},
        {R"({"tables":{}})", read_schema, "invalid type: map, expected a sequence"},
        {R"({"tables":[1.5]})", read_schema, "invalid type: floating point `1.5`, expected struct TableInfo"},
        {R"({"name":5,"data_type":"int","nullable":true})", read_column,
         "invalid type: integer `5`, expected a string"},
        {R"({"name":"a","data_type":"int","nullable":"yes"})", read_column,
         R"(invalid type: string "yes", expected a boolean)"},
        {R"({"name":"a","data_type":"int","nullable":true,"normalized_type":false})", read_column,
         "invalid type: boolean `false`, expected a string"},
        // positional arrays
        {R"(["a","int",true])", read_column, "invalid length 3, expected struct ColumnInfo with 5 elements"},
        {R"(["t"])", read_table, "invalid length 1, expected struct TableInfo with 2 elements"},
        {"[[]]", read_schema, "invalid length 1, expected struct SchemaInfo with 2 elements"},
        {R"(["t",[],3])", read_table, "invalid length 3, expected fewer elements in array"},
        // nested past the reader's limit
        {R"({"name":"t","columns":)" + std::string(100000, '[') + std::string(100000, ']') + "}", read_table,
         "recursion limit exceeded at line 1 column 150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string got;
        try {
            got = compact_json(c.read(c.text));
        } catch (const InvalidInput& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Records, ReadingFromAValueMatchesReadingFromText) {
    Json v = Json::parse(R"({"name":"a","data_type":"int"})");
    try {
        ColumnInfo::from_json(v);
        FAIL() << "expected an error";
    } catch (const InvalidInput& e) {
        EXPECT_STREQ(e.what(), "missing field `nullable`");
    }
    EXPECT_THROW(schema_info_from_json_text("{\"tables\":"), InvalidInput);
}

}  // namespace
}  // namespace varnoth
