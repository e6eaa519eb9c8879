#include "fakes/record_answers.hpp"
#include "fakes/rest_fake.hpp"
#include "query_engine/cloud/rest_json_engine.hpp"
#include "query_engine/cloud/text_decoding.hpp"
#include "support/bounded_child.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

using rest_json::normalize_json_pointer;

using testing::error_of;

// The flattened rows of `text` at `pointer`, joined by line feeds.
std::string rows_of(std::string text, const std::string& pointer = "") {
    JsonInPlace document(text);
    std::string rows;
    rest_json::for_each_flat_row(document, pointer, [&](const std::string& row) { rows += (rows.empty() ? "" : "\n") + row; });
    return rows;
}

TEST(RestJsonSteps, PointerNormalisationAndRowSearch) {
    EXPECT_EQ(normalize_json_pointer(std::nullopt), "");
    EXPECT_EQ(normalize_json_pointer("  \xC2\xA0"), "");
    EXPECT_EQ(normalize_json_pointer("  /value "), "/value");
    EXPECT_EQ(normalize_json_pointer("data/items"), "/data/items");

    const std::string doc = R"({"value":"x","results":[1],"data":{"items":[{"a":1}],"a/b":{"~k":[2]}}})";
    EXPECT_EQ(rows_of(doc), R"({"value":1})");  // "value" is not an array: passed over
    EXPECT_EQ(rows_of(doc, "/data/items"), R"({"a":1})");
    EXPECT_EQ(rows_of(doc, "/data/a~1b/~0k"), R"({"value":2})");
    EXPECT_EQ(error_of([&] { rows_of(doc, "/nope"); }), "JSON pointer \"/nope\" did not match any value");
    EXPECT_EQ(error_of([&] { rows_of(doc, "/data"); }), "Expected a JSON array at pointer \"/data\"");
    EXPECT_EQ(error_of([&] { rows_of(R"({"data":{"items":[1]}})"); }).size(), 168u);
    EXPECT_EQ(error_of([&] { rows_of("5"); }).size(), 168u);
    EXPECT_EQ(rows_of(R"([[1],[2]])", "/1"), R"({"value":2})");
    // A member given twice reads as its last value, as a tree keeps it.
    EXPECT_EQ(rows_of(R"({"value":[1],"results":[2],"value":"x"})"), R"({"value":2})");
    EXPECT_EQ(rows_of(R"({"d":{"r":[1]},"d":{"r":[3]}})", "/d/r"), R"({"value":3})");
    // The earlier member of the search wins wherever it stands; keys are compared unescaped.
    EXPECT_EQ(rows_of(R"({"items":[1],"d\u0061ta":[2],"value":{}})"), R"({"value":2})");
}

TEST(RestJsonSteps, FlatteningAndTableNames) {
    EXPECT_EQ(rows_of(R"([{"b":{"a":1},"a":[1, 2],"n":null,"s":"t","b":2}, 5, [1,2], "\u00e9", 123456789012345678901234567890])"),
              "{\"b\":2,\"a\":\"[1,2]\",\"n\":null,\"s\":\"t\"}\n"
              "{\"value\":5}\n{\"value\":\"[1,2]\"}\n{\"value\":\"\xC3\xA9\"}\n{\"value\":1.2345678901234568e+29}");
    // A nested value's text is the tree's own compact text.
    const std::string nested = R"({"k" : [ 1.50, 1E2, -0, "a\"b\u0001\/", {"x" : true, "y" : []} ] })";
    const Json expected = {{"k", Json::parse(nested)["k"].dump()}};
    EXPECT_EQ(rows_of("[" + nested + "]"), expected.dump());
    for (const auto& [wanted, name] : std::vector<std::pair<std::string, std::string>>{
             {"Sales Orders 2024", "sales_orders_2024"},
             {"__Foo-Bar__", "foo_bar"},
             {"\xC3\x9Cn\xC3\xAF" "code", "n_code"},
             {"2024 sales", "api_dataset"},
             {"***", "api_dataset"},
             {"a__b", "a__b"}}) {
        EXPECT_EQ(rest_json::sanitize_table_name(wanted), name) << wanted;
    }
}

TEST(RestJsonSteps, DecodesByBomThenCharset) {
    const std::string utf16le_bom = std::string("\xFF\xFE[\0\"\0\xE9\0\"\0]\0", 12);
    EXPECT_EQ(cloud::decode_body(utf16le_bom, "application/json; charset=iso-8859-1"), "[\"\xC3\xA9\"]");
    EXPECT_EQ(cloud::decode_body(std::string("\xFE\xFF\0[\0]", 6), ""), "[]");
    EXPECT_EQ(cloud::decode_body("\xEF\xBB\xBF[1]", "text/plain; charset=utf-16"), "[1]");
    EXPECT_EQ(cloud::decode_body("[\"\xE9\"]", "application/json; Charset=\"Latin1\""), "[\"\xC3\xA9\"]");
    EXPECT_EQ(cloud::decode_body("[\"\xE9\"]", "application/json; charset=no-such-thing"), "[\"\xEF\xBF\xBD\"]");
    EXPECT_EQ(cloud::decode_body("[\"\x80\"]", "application/json; charset=windows-1252"), "[\"\xE2\x82\xAC\"]");
}

class RestJsonEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<RestJsonEngine> connect(const std::string& path, std::optional<std::string> pointer = std::nullopt,
                                            const std::string& table = "api_dataset", http::Headers headers = {}) {
        return RestJsonEngine::connect(fake_.url(path), pointer, table, headers, options_);
    }
    std::string connect_error(const std::string& path, std::optional<std::string> pointer = std::nullopt) {
        return error_of([&] { connect(path, pointer); });
    }

    fakes::RestFake fake_;
    RestJsonOptions options_;
};

TEST_F(RestJsonEngineTest, FetchesFlattensAndQueries) {
    fake_.answer("/orders", {200, "application/json", R"({"data":{"items":[{"id":1,"tags":["a"],"x":{"k":1}},{"id":2,"extra":true}]}})"});
    auto engine = connect("/orders", " data/items ", "Sales Orders", {{"Authorization", "Bearer t"}, {"X-A", "1"}});
    EXPECT_EQ(engine->table_name(), "sales_orders");
    EXPECT_EQ(fake_.last_headers().find("Authorization")->second, "Bearer t");
    EXPECT_EQ(engine->execute_query("SELECT id, tags, x, extra FROM sales_orders ORDER BY id").to_json()["rows"].dump(),
              R"([[1,"[\"a\"]","{\"k\":1}",null],[2,null,null,true]])");
    const SchemaInfo schema = engine->get_schema_info("", "");
    EXPECT_EQ(schema.engine_kind, "rest_json");
    ASSERT_EQ(schema.tables.size(), 1u);

    const std::filesystem::path file = engine->data_file();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    engine.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(RestJsonEngineTest, NumbersBecomeOneValueColumn) {
    fake_.answer("/n", {200, "application/json; charset=utf-8", "[3,1,2]"});
    EXPECT_EQ(connect("/n")->execute_query("SELECT sum(value)::BIGINT AS s FROM api_dataset").to_json()["rows"].dump(),
              "[[6]]");
}

TEST_F(RestJsonEngineTest, FailuresLeaveNothingBehind) {
    // A temporary directory of our own: other tests running in parallel also use /tmp.
    std::string own_tmp = (std::filesystem::temp_directory_path() / "rest-json-XXXXXX").string();
    ASSERT_NE(mkdtemp(own_tmp.data()), nullptr);
    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", own_tmp.c_str(), 1);
    const auto temp_entries = [&] {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(own_tmp)) {
            (void)entry;
            ++n;
        }
        return n;
    };
    fake_.answer("/empty", {200, "application/json", "{\"value\":[]}"});
    fake_.answer("/nocontent", {204, "application/json", ""});
    fake_.answer("/teapot", {418, "application/json", "{}"});
    fake_.answer("/odd", {299 + 300, "application/json", "{}"});
    fake_.answer("/text", {200, "text/plain", "not json"});
    fake_.answer("/shape", {200, "application/json", R"({"data":{"items":[1]}})"});
    fake_.answer("/big", {200, "application/json", "[" + std::string(200, ' ') + "1]"});
    const size_t before = temp_entries();
    EXPECT_EQ(connect_error("/empty"), "JSON array is empty; nothing to register");
    EXPECT_EQ(connect_error("/nocontent").rfind("Invalid JSON: ", 0), 0u);
    EXPECT_EQ(connect_error("/missing"), "HTTP 404 Not Found");
    EXPECT_EQ(connect_error("/teapot"), "HTTP 418 I'm a teapot");
    EXPECT_EQ(connect_error("/odd"), "HTTP 599 ");
    EXPECT_EQ(connect_error("/text").rfind("Invalid JSON: ", 0), 0u);
    EXPECT_EQ(connect_error("/shape", "/nothing"), "JSON pointer \"/nothing\" did not match any value");
    options_.max_body_bytes = 100;
    EXPECT_EQ(connect_error("/big").rfind("Body read: ", 0), 0u) << connect_error("/big");
    EXPECT_EQ(error_of([] { RestJsonEngine::connect("http://example.com/x", std::nullopt, "t", {}); }).rfind("Request failed: ", 0), 0u);
    EXPECT_EQ(temp_entries(), before);
    if (old_tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1); else unsetenv("TMPDIR");
    std::filesystem::remove_all(own_tmp);
}

TEST_F(RestJsonEngineTest, ManySmallValuesAreRefusedWhileRealRecordsWithinTheCapsRead) {
    // The default caps scaled down, in the same ratio of values to bytes.
    options_.max_body_bytes = 8u << 20;
    options_.max_values = 2u << 20;
    std::string swollen = "[";
    for (size_t i = 0; i < (5u << 19); ++i) swollen += "{},";
    swollen.back() = ']';
    fake_.answer("/swollen", {200, "application/json", swollen});
    EXPECT_EQ(connect_error("/swollen"), "JSON answer too large: JSON document holds more than 2097152 values");

    const std::string real = fakes::record_rows_json(120'000);
    ASSERT_LT(real.size(), options_.max_body_bytes);
    fake_.answer("/real", {200, "application/json", real});
    EXPECT_EQ(connect("/real")->execute_query("SELECT count(*), max(id), min(name) FROM api_dataset").to_json()["rows"].dump(),
              R"([[120000,119999,"customer 0"]])");
}

// Connects to the URL a memory-bounded child is given and answers the row count.
TEST(RestJsonInAChild, ConnectsToItsUrl) {
    const auto url = testing::bounded_child_input();
    if (!url) GTEST_SKIP() << "run in a child process by the test of a large answer";
    const auto engine = RestJsonEngine::connect(*url, std::nullopt, "t", {});
    testing::answer_bounded_child(engine->execute_query("SELECT count(*) FROM t").to_json()["rows"].dump());
}

TEST(RestJsonLargeAnswer, ReadsWithinAFewTimesItsSize) {
    // 100 MB of records took a tree of about twenty times that; read where it lies, the answer,
    // its index and the engine's scan of the file fit in 1 GiB more than a tiny answer maps.
    fakes::RestFake fake;
    fake.answer("/tiny", {200, "application/json", fakes::record_rows_json(1)});
    std::string large = fakes::record_rows_json(1'650'000);
    ASSERT_GT(large.size(), 100u << 20);
    fake.answer("/large", {200, "application/json", std::move(large)});
    EXPECT_EQ(testing::run_with_headroom("RestJsonInAChild.ConnectsToItsUrl", fake.url("/tiny"), fake.url("/large"),
                                         uint64_t{1} << 30),
              "[[1650000]]");
}

}  // namespace
}  // namespace varnoth
