/*
 * Checks the stub engine from outside: SQL text goes in, and the answer is compared as compact
 * JSON, so column order, row order and number form all count. Queries are told apart by the words
 * they contain, with a fallback row for the rest. The schema must stay the same whatever is asked
 * or run.
 */
#include "query_engine/stub_engine.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

TEST(StubEngine, ChoosesTheCannedResultBySubstring) {
    const std::string fixture = R"({"columns":["region","amt"],"rows":[["US",10.0],["EU",20.5]],"row_count":2})";
    const std::string fallback = R"({"columns":["stub"],"rows":[["ok"]],"row_count":1})";
    // Matching ignores letter case and looks inside comments too: the second query only names
    // golden_orders after "--" and still gets the fixture.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT * FROM EVAL_FIXTURE", fixture},
        {"-- golden_orders\nSELECT 1", fixture},
        {"select 'varnoth_bench_10k' from golden_orders", fixture},  // the fixture test comes first
        {"", fallback},
        {"SELECT * FROM eval_fixtures_not_really", fixture},  // a plain substring match
        {"SELECT 1", fallback},
    };
    LocalStubEngine engine;
    for (const auto& [sql, expected] : cases) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(compact_json(engine.execute_query(sql)), expected);
    }
}

TEST(StubEngine, BenchmarkResultHasTenThousandIntegerRows) {
    LocalStubEngine engine;
    // The second name ends in U+212A, the Kelvin sign, whose Unicode lower case is a plain "k", so
    // ASCII-only folding would miss the match.
    for (const char* sql : {"SELECT * FROM VARNOTH_BENCH_10K", "select * from varnoth_bench_10\u212a"}) {
        QueryResult r = engine.execute_query(sql);
        ASSERT_EQ(r.row_count, 10000u);
        ASSERT_EQ(r.rows.size(), 10000u);
        EXPECT_EQ(r.columns, (std::vector<std::string>{"i", "v"}));
        EXPECT_EQ(compact_json(Json(r.rows.back())), R"([9999,"x"])");
        EXPECT_TRUE(r.rows.front()[0].is_number_integer());
    }
}

TEST(StubEngine, SchemaIsFixed) {
    LocalStubEngine engine;
    const std::string expected =
        R"({"tables":[{"name":"eval_fixture","columns":[{"name":"region","data_type":"Utf8","nullable":true},)"
        R"({"name":"amt","data_type":"Float64","nullable":true}]}],"engine_kind":"local_stub"})";
    EXPECT_EQ(compact_json(engine.get_schema_info("", "")), expected);
    // A query is run between the two schema reads to show that it leaves no trace in the schema.
    engine.execute_query("SELECT * FROM varnoth_bench_10k");
    EXPECT_EQ(compact_json(engine.get_schema_info("other", "x")), expected);
    EXPECT_EQ(engine.engine_kind(), "local_stub");
}

}  // namespace
}  // namespace varnoth
