// The one description of a JSON value that every decoder's "invalid type" error uses.
#include "common/json_describe.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace varnoth;

// Integers must be shown from their signed or unsigned form as stored: 18446744073709551615 is
// 2^64 - 1, which a signed 64-bit read would turn into -1. Arrays, objects and binary values are
// named by kind alone, without their contents.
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

TEST(JsonDescribe, SyntaxErrorsAreShortAndPlaceTheFailure) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"tru", "expected ident at line 1 column 3"},
        {"{\"name\":", "EOF while parsing a value at line 1 column 8"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\n  \"a\": \"x", "EOF while parsing a string at line 2 column 9"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1e999", "number out of range at line 1 column 5"},
        {"[-1e999]", "number out of range at line 1 column 7"},
        {"-", "invalid number at line 1 column 1"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {std::string("\"a") + '\0' + "\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {std::string(129, '['), "recursion limit exceeded at line 1 column 129"},
        {"{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded at line 1 column 133"},
        {"[1 2," + std::string(200, '['), "expected `,` or `]` at line 1 column 4"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(describe_json_syntax_error(text), expected) << text;
    EXPECT_EQ(describe_json_syntax_error(R"({"a":[1,2,{"b":null}]})"), "");
}

TEST(JsonDescribe, ParsingRefusesWithTheShortTextAndNeverQuotesTheInput) {
    EXPECT_EQ(parse_json_text(R"({"a":1})"), Json({{"a", 1}}));
    // 128 levels parse; brackets inside strings are not nesting.
    EXPECT_NO_THROW(parse_json_text(std::string(128, '[') + std::string(128, ']')));
    // 300 brackets are past the depth limit, so this would be refused if those in a string
    // counted; the size shows that the string also came back whole.
    EXPECT_EQ(parse_json_text("[\"" + std::string(300, '[') + "\"]")[0].get<std::string>().size(), 300u);
    EXPECT_THROW(parse_json_text(std::string(100000, '[') + std::string(100000, ']')), JsonSyntaxError);
    // The texts break at different spots around the secret: in an unclosed string, at a bare word,
    // and after a string with no comma behind it. The message may tell the kind and place of the
    // fault, but must not pass on nlohmann's own text, which carries the json.exception prefix and
    // can quote the last token read.
    for (const std::string text : {"{\"password\":\"hunter2", "{\"password\":hunter2}", "[\"hunter2\" 1]"}) {
        try {
            parse_json_text(text);
            ADD_FAILURE() << text << " parsed";
        } catch (const JsonSyntaxError& e) {
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
        }
    }
}

// Covers the throwing and the discarding form, with and without a callback, building Json or
// nlohmann::json, so a form that skipped the depth check would show here.
TEST(JsonDescribe, EveryFormOfTheReaderRefusesTheSameDepth) {
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string limit = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json_or_discarded(deep).is_discarded());
    EXPECT_TRUE(parse_json_or_discarded("{\"a\":").is_discarded());
    EXPECT_FALSE(parse_json_or_discarded(limit).is_discarded());
    EXPECT_TRUE(parse_json_or_discarded<nlohmann::json>(deep).is_discarded());
    // nlohmann::json sorts its keys, so a coming out before b shows that the requested type was
    // built.
    EXPECT_EQ(parse_json_or_discarded<nlohmann::json>(R"({"b":1,"a":2})").dump(), R"({"a":2,"b":1})");

    // The callback sees what it is given; a text past the limit is refused before it is read.
    int keys = 0;
    // Returning true keeps what is being reported. A key event comes for each member name at any
    // depth, so {"a":{"b":1}} adds two.
    const Json::parser_callback_t count_keys = [&](int, Json::parse_event_t event, Json&) {
        keys += event == Json::parse_event_t::key;
        return true;
    };
    EXPECT_EQ(parse_json_text(R"({"a":{"b":1}})", count_keys), Json({{"a", {{"b", 1}}}}));
    EXPECT_EQ(keys, 2);
    try {
        parse_json_text(deep, count_keys);
        ADD_FAILURE() << "parsed";
    } catch (const JsonSyntaxError& e) {
        EXPECT_STREQ(e.what(), "recursion limit exceeded at line 1 column 133");
    }
    // The deep text begins with a key of its own, so a count of 3 would mean the callback ran
    // before the depth was checked.
    EXPECT_EQ(keys, 2);
    EXPECT_TRUE(parse_json_or_discarded(deep, count_keys).is_discarded());
    EXPECT_THROW(parse_json_text<nlohmann::json>(deep), JsonSyntaxError);
}

TEST(JsonDescribe, ADocumentPastItsValueLimitIsRefusedOnItsOwn) {
    // Each value and each key counts one; a long string is one value however long.
    const JsonLimits five{5};
    // The container itself counts as well, and reaching the limit is still allowed: [1,2,3,4] is 1
    // + 4 = 5 and passes, {"a":1,"b":2} is one object, two keys and two values, also 5, while a
    // third member makes 7.
    const std::pair<std::string, bool> cases[] = {
        {"[1,2,3,4]", true},
        {"[1,2,3,4,5]", false},
        {R"({"a":1,"b":2})", true},
        {R"({"a":1,"b":[]})", true},
        {R"({"a":1,"b":2,"c":3})", false},
        {"[{},{},{},{}]", true},
        {"[{},{},{},{},{}]", false},
        {"[\"" + std::string(1 << 20, 'x') + "\"]", true},
    };
    for (const auto& [text, within] : cases) {
        // Cut short so that a failure doesn't print the megabyte string.
        const std::string label = text.substr(0, 40);
        EXPECT_EQ(parse_json_or_discarded(text, five).is_discarded(), !within) << label;
        EXPECT_EQ(parse_json_or_discarded<nlohmann::json>(text, five).is_discarded(), !within) << label;
        if (within) {
            EXPECT_EQ(parse_json_text(text, five), Json::parse(text)) << label;
        } else {
            try {
                parse_json_text(text, five);
                ADD_FAILURE() << label << " parsed";
            } catch (const JsonTooManyValues& e) {
                EXPECT_STREQ(e.what(), "JSON document holds more than 5 values") << label;
            }
        }
    }
    // A syntax error before the limit is still described as one.
    EXPECT_THROW(parse_json_text("[1,2,x,3,4,5,6]", five), JsonSyntaxError);
    // The callback form counts the same.
    const Json::parser_callback_t keep = [](int, Json::parse_event_t, Json&) { return true; };
    EXPECT_THROW(parse_json_text("[1,2,3,4,5]", keep, five), JsonTooManyValues);
    EXPECT_EQ(parse_json_text("[1,2,3,4]", keep, five).size(), 4u);
}
