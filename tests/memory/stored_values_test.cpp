/*
 * Checks the byte cap on metadata payloads, the merging of two JSON tag lists and the test for a
 * finished pipeline run. Each check calls a function on plain text, so the tests need no database
 * and no order among themselves. Cap and merge meet in one test, where an overlong merged list
 * must raise InvalidInput naming its column.
 */
#include "common/error.hpp"
#include "memory/stored_values.hpp"

#include <gtest/gtest.h>

namespace varnoth::memory {
namespace {

TEST(PayloadCap, CountsBytesOfUtf8) {
    EXPECT_NO_THROW(enforce_metadata_payload_size("x", std::string(262'144, 'a')));
    try {
        enforce_metadata_payload_size("style_profiles.payload", std::string(262'145, 'a'));
        FAIL();
    } catch (const InvalidInput& e) {
        EXPECT_STREQ(e.what(),
                     "KB metadata contract violation: 'style_profiles.payload' payload is 262145 bytes (limit 262144 bytes)");
    }
    // 100,000 three-byte characters: fewer characters than the limit, more bytes.
    std::string wide;
    for (int i = 0; i < 100'000; ++i) wide += "\xe2\x82\xac";  // €
    try {
        enforce_metadata_payload_size("label", wide);
        FAIL();
    } catch (const InvalidInput& e) {
        EXPECT_STREQ(e.what(), "KB metadata contract violation: 'label' payload is 300000 bytes (limit 262144 bytes)");
    }
}

TEST(MergeTags, Cases) {
    struct Case {
        const char* local;
        const char* remote;
        const char* merged;
    };
    // Local tags come first, then remote ones not seen yet, compared by exact text. Input that is
    // not a JSON array counts as empty, and array items that are not strings are dropped.
    const Case cases[] = {
        {R"(["a","b","a"])", R"(["b","c"])", R"(["a","b","c"])"},
        {"not json", R"(["x"])", R"(["x"])"},
        {"", "", "[]"},
        {R"(["a",1,null,{"k":"v"}])", R"("a")", R"(["a"])"},
        {R"(["Tag"])", R"(["tag"])", R"(["Tag","tag"])"},
        {R"({"a":1})", R"([" pii","pii"])", R"([" pii","pii"])"},
        {R"(["say \"hi\"","ü"])", "[]", R"(["say \"hi\"","ü"])"},
    };
    for (const Case& c : cases) EXPECT_EQ(merge_tags_json(c.local, c.remote), c.merged) << c.local << " + " << c.remote;
}

TEST(MergeTags, OversizedResultFailsTheCap) {
    // Brackets and quotes count too: 262,144 letters make a text of 262,148 bytes.
    std::string big = "[\"" + std::string(262'144, 'a') + "\"]";
    try {
        merge_tags_json(big, "[]");
        FAIL();
    } catch (const InvalidInput& e) {
        EXPECT_NE(std::string(e.what()).find("'catalog_datasets.tags_json'"), std::string::npos);
    }
}

TEST(TerminalRunStatus, Cases) {
    for (const char* s : {"failed", "blocked", "succeeded", "cancelled", "completed", "dry_run_ok", "stub_completed"})
        EXPECT_TRUE(pipeline_run_status_terminal(s)) << s;
    // The match is exact: case, a trailing space or another spelling makes a status non-terminal.
    for (const char* s : {"Failed", "running", "queued", "cancelled ", "", "canceled"})
        EXPECT_FALSE(pipeline_run_status_terminal(s)) << s;
}

}  // namespace
}  // namespace varnoth::memory
