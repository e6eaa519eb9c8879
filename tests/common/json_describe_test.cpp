// The one description of a JSON value that every decoder's "invalid type" error uses.
#include "common/json_describe.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace varnoth;

TEST(JsonDescribe, NamesEachKindOfValue) {
    const std::pair<Json, const char*> cases[] = {
        {Json(nullptr), "null"},
        {Json(true), "boolean `true`"},
        {Json(-5), "integer `-5`"},
        {Json(18446744073709551615ULL), "integer `18446744073709551615`"},
        {Json(1.5), "floating point `1.5`"},
        {Json("x"), "string \"x\""},
        {Json::array({1}), "sequence"},
        {Json::object({{"a", 1}}), "map"},
        {Json::binary({1, 2}), "byte array"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(describe_json_value(value), text) << value.dump();
}

TEST(JsonDescribe, StringsAreQuotedAsDebugLiteralsOrAsJson) {
    const std::string text = std::string("a\"b\\c\n\t\r") + '\0' + "\x01\x7f" + "é";
    EXPECT_EQ(describe_json_value(text), "string \"a\\\"b\\\\c\\n\\t\\r\\0\\u{1}\\u{7f}é\"");
    EXPECT_EQ(describe_json_value(text, StringQuoting::json), "string \"a\\\"b\\\\c\\n\\t\\r\\u0000\\u0001\x7f" "é\"");
    EXPECT_EQ(debug_quoted("/tmp/a \"b\""), "\"/tmp/a \\\"b\\\"\"");
}
