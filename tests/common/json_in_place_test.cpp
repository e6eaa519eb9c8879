// The in-place reader refuses what parse_json_text refuses, with the same texts, and writes
// nested values as the tree would.
#include "common/json_in_place.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace varnoth;

namespace {

// Gives the error text of reading the document, or an empty string when it is accepted. The text
// is taken by value, so the reader works on a copy and the caller's string stays fit for comparing
// and printing. Constructing the object is enough to find the faults; no value has to be fetched.
std::string failure_of(std::string text, JsonLimits limits = {}) {
    try {
        JsonInPlace json(text, limits);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

TEST(JsonInPlace, RefusesWhatTheTreeReaderRefusesWithItsText) {
    const std::string cases[] = {
        "", "x", "[1", "[1,]", "[1 2]", "{\"a\" 1}", "[1] x", "[1] [2]", "[1]]", "{} {}", "[nul]", "[01]", "[1e999]",
        "[\"\\ud800\"]", "\"a", "5 6", std::string(129, '[') + std::string(129, ']'), "[\"\xff\"]", "{\"a\":tru}",
    };
    for (const std::string& text : cases) {
        std::string expected;
        try {
            parse_json_text(text);
        } catch (const JsonSyntaxError& e) {
            expected = e.what();
        }
        // An empty text here would mean the tree reader accepted the case, and the comparison
        // below would then prove nothing about refusals.
        ASSERT_FALSE(expected.empty()) << text;
        EXPECT_EQ(failure_of(text), expected) << text;
    }
    // Accepted texts include a bare scalar as the whole document, blanks around it, and an integer
    // too large for 64 bits.
    for (const std::string text : {"5", "\"s\"", "null", " [1, 2.5, -0, 1E2] ", "[123456789012345678901234567890]",
                                   "{\"a\":{\"b\":[true,false,null]}}"})
        EXPECT_EQ(failure_of(text), "") << text;
}

TEST(JsonInPlace, CountsValuesAndKeysAsTheTreeReaderDoes) {
    for (const auto& [text, within] : std::vector<std::pair<std::string, bool>>{
             {"[1,2,3,4]", true}, {"[1,2,3,4,5]", false}, {R"({"a":1,"b":2})", true}, {R"({"a":1,"b":2,"c":3})", false},
             {"[{},{},{},{}]", true}, {"[{},{},{},{},{}]", false}, {"5", true}}) {
        EXPECT_EQ(failure_of(text, JsonLimits{5}), within ? "" : "JSON document holds more than 5 values") << text;
    }
}

TEST(JsonInPlace, RefusesPastTheValueBoundAsTheTreeReaderDoesAtEveryBound) {
    // Valid texts, and broken ones whose fault comes before, at or after the bound is passed.
    const std::string texts[] = {
        "[]", "{}", "[[],{},[[]]]", R"({"a":[1,{"b":{}}],"c":"x,y:[z]{"})", R"([" \" ,", {"k\"":[ ]}, 1 , [ {} ] ])",
        " [ 1 , 2 ] ", R"({"a" : { } , "b" : [ 3 ] })", "[,,,,,,,,]", "[1,2,3,4,5,x", "[1,2 3,4,5,6,7]", "[{}{}{}{}{}]",
        "[1,2,3,4,5,6,7,]", R"({"a":1,"b":2,"c":3,"d" 4})", "[[[[[[[[1]]]]]]]]",
    };
    for (const std::string& text : texts) {
        // The limits move the bound across each text's fault. [1,2,3,4,5,x passes a limit of 5 at
        // its sixth value, the number 5, before the x; a limit of 6 lets reading get as far as the
        // x. Where the tree reader accepts, expected stays empty and this reader must accept too.
        for (size_t limit = 1; limit <= 12; ++limit) {
            std::string expected;
            try {
                parse_json_text(text, JsonLimits{limit});
            } catch (const JsonSyntaxError& e) {
                expected = e.what();
            }
            EXPECT_EQ(failure_of(text, JsonLimits{limit}), expected) << text << " within " << limit;
        }
    }
}

TEST(JsonInPlace, PointersAndCompactText) {
    std::string text = R"({"a\u0062":{"x~y":[10,{"k/":"v"}]},"n":[1 , {"b" : 123456789012345678901234567890, "s":"\u00e9\n"}, 1E2]})";
    JsonInPlace json(text);
    EXPECT_EQ(std::string_view(json.at_pointer("/ab/x~0y/1/k~1")->get_string()), "v");
    EXPECT_EQ(int64_t(json.at_pointer("/ab/x~0y/0")->get_int64()), 10);
    // Among these are an index past the two elements, one with a leading zero, an unknown escape
    // ~2, and the array's past-the-end sign. They yield no value rather than throw.
    for (const char* missing : {"/nope", "/ab/x~0y/2", "/ab/x~0y/01", "/ab/x~2y", "/n/-", "", "ab"})
        EXPECT_FALSE(json.at_pointer(missing)) << missing;
    std::string out;
    append_compact_json(*json.at_pointer("/n"), out);
    EXPECT_EQ(out, Json::parse(text)["n"].dump());
}
