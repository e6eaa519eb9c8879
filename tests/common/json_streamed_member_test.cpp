// A document read with one array member streamed: the member's elements come out one at a time,
// the rest reads as the tree reader reads it, and what the tree reader refuses is refused alike.
#include "common/json_streamed_member.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace varnoth;

namespace {

// The rest of the document, then each element handed out; `keep` elements are wanted.
std::string read(std::string_view text, size_t keep = SIZE_MAX, JsonLimits limits = {}) {
    std::string elements;
    size_t taken = 0;
    try {
        const Json rest = parse_json_streaming_member(text, "data", [&](Json&& element) {
            elements += " " + element.dump();
            return ++taken < keep;
        }, limits);
        return rest.dump() + elements;
    } catch (const JsonSyntaxError& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

TEST(JsonStreamedMember, HandsOutTheElementsAndBuildsTheRest) {
    const struct {
        const char* text;
        size_t keep;
        const char* expected;
    } cases[] = {
        {R"({"a":1,"data":[[1,"x"],{"k":[2]},3,null],"b":{"data":[9]}})", SIZE_MAX,
         R"({"a":1,"b":{"data":[9]}} [1,"x"] {"k":[2]} 3 null)"},
        // The elements after the last wanted one are read past, nested ones too.
        {R"({"data":[[1],[[2,[3]]],[4]],"next":"n"})", 1, R"({"next":"n"} [1])"},
        {R"({"data":[],"next":"n"})", SIZE_MAX, R"({"next":"n"})"},
        // A member of that name that is no array stays in the tree, as a nested "data" does.
        {R"({"data":{"x":[1]}})", SIZE_MAX, R"({"data":{"x":[1]}})"},
        {R"({"data":"text"})", SIZE_MAX, R"({"data":"text"})"},
        {R"([{"data":[1]}])", SIZE_MAX, R"([{"data":[1]}])"},
        {R"(5)", SIZE_MAX, "5"},
        // A tree keeps the last of an array given twice; the first was handed out already.
        {R"({"data":[1],"data":[2]})", SIZE_MAX, "error: the member `data` is given twice"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text, c.keep), c.expected) << c.text;
}

TEST(JsonStreamedMember, RefusesWhatTheTreeReaderRefusesWithItsText) {
    const std::string cases[] = {
        "", "{\"data\":[1,]}", "{\"data\":[1] \"b\":2}", "{\"data\":[1]} x", "{\"data\":[[1]]]}", "{\"data\":[tru]}",
        "{\"data\":[" + std::string(129, '[') + std::string(129, ']') + "]}", "{\"data\":[\"\xff\"]}",
    };
    for (const std::string& text : cases) {
        std::string expected;
        try {
            parse_json_text(text);
        } catch (const JsonSyntaxError& e) {
            expected = std::string("error: ") + e.what();
        }
        ASSERT_NE(expected, "") << text;
        EXPECT_EQ(read(text), expected) << text;
        EXPECT_EQ(read(text, 1), expected) << text;  // also past the elements wanted
    }
}

TEST(JsonStreamedMember, EachElementAndTheRestAreHeldToTheLimitsOnTheirOwn) {
    const JsonLimits four{4};
    // Three values in each element, three in the rest: never more than four built at once.
    EXPECT_EQ(read(R"({"a":[1],"data":[[1,2],[3,4],[5,6]]})", SIZE_MAX, four), R"({"a":[1]} [1,2] [3,4] [5,6])");
    EXPECT_EQ(read(R"({"data":[[1,2,3,4]]})", SIZE_MAX, four), "error: JSON document holds more than 4 values");
    EXPECT_EQ(read(R"({"a":[1,2,3],"data":[]})", SIZE_MAX, four), "error: JSON document holds more than 4 values");
    // Elements read past are not built, so they count nothing.
    EXPECT_EQ(read(R"({"data":[1,[1,2,3,4,5,6]]})", 1, four), "{} 1");
}
