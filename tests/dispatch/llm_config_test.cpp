/*
 * Checks where the LLM settings file is looked for, how its text is parsed and written back, and
 * that a new LlmState starts from it. Fixture tests get their own temporary home, write a settings
 * text there and load it with load_llm_config, which answers unusable content with the built-in
 * record. LlmConfig::parse is the strict counterpart: it throws, and its messages are compared
 * word for word. Both go through the same LlmConfig type, whose to_json text serves as the measure
 * of equality.
 */
#include "llm/llm_config.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <stdlib.h>

namespace varnoth {
namespace {

namespace fs = std::filesystem;

// A temporary HOME holding (or not) a settings file.
class LlmSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnoth-llm-home-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array,
        // and home_ can be set only after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
    }
    void TearDown() override { fs::remove_all(home_); }

    fs::path settings() const { return llm_settings_path(home_.string(), std::nullopt); }
    // The temporary stream truncates any earlier text and closes at the end of the statement, so a
    // load on the next line sees exactly this text. Binary mode keeps the bytes as given.
    void write(const std::string& text) const { std::ofstream(settings(), std::ios::binary) << text; }

    fs::path home_;
};

// Holds the four required members without braces, so a test can append more after a comma and
// close the object itself.
const std::string kRequired = R"("provider":"openai","base_url":"https://x","model":"gpt","api_key":"sk-1")";

void expect_builtin(const LlmConfig& c) {
    EXPECT_EQ(c.to_json().dump(), LlmConfig{}.to_json().dump());
}

TEST_F(LlmSettingsTest, MissingFileGivesTheBuiltInRecordAndCreatesNothing) {
    auto c = load_llm_config(settings());
    EXPECT_EQ(c.to_json().dump(),
              R"({"provider":"ollama","base_url":"http://127.0.0.1:11434","model":"llama3","api_key":"",)"
              R"("planner_model":null,"daily_budget_usd":10.0,"budget_alert_threshold":0.8,)"
              R"("per_query_max_tokens":16000,"per_session_max_calls":100,"enforce_budget_hard_limit":false,)"
              R"("enable_prompt_cache":true,"prompt_cache_ttl_seconds":300,"enable_context_reuse":true,)"
              R"("context_reuse_ttl_seconds":1800,"context_reuse_max_messages":12})");
    EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(LlmSettingsTest, InvalidFilesAreIgnoredWhole) {
    // Entries built on kRequired would load without their one added defect. 4294967296 is 2^32,
    // one past the largest u32; 100.0 is a whole number but written as a float; null is refused
    // for daily_budget_usd although planner_model accepts it.
    const std::vector<std::string> invalid = {
        "",
        "not json",
        "[]",
        R"({"provider":"openai","base_url":"https://x","model":"gpt"})",  // api_key missing
        "{" + kRequired + R"(,"per_query_max_tokens":1000.5})",
        "{" + kRequired + R"(,"per_query_max_tokens":-1})",
        "{" + kRequired + R"(,"per_query_max_tokens":4294967296})",
        "{" + kRequired + R"(,"per_session_max_calls":100.0})",
        "{" + kRequired + R"(,"enable_prompt_cache":1})",
        "{" + kRequired + R"(,"daily_budget_usd":null})",
        "{" + kRequired + R"(,"model":"again"})",  // a key twice
        "{" + kRequired + "} trailing",
        "{" + kRequired + "}{}",
        "{\"provider\":\"\xff\",\"base_url\":\"\",\"model\":\"\",\"api_key\":\"\"}",  // not UTF-8
    };
    for (const auto& text : invalid) {
        write(text);
        SCOPED_TRACE(text);
        expect_builtin(load_llm_config(settings()));
    }
    // The file must go first, because a directory cannot be created at a path that a file
    // occupies.
    fs::remove(settings());
    fs::create_directory(settings());  // a directory where the file should be
    expect_builtin(load_llm_config(settings()));
}

TEST_F(LlmSettingsTest, ValidFilesLoadWithDefaultsForAbsentKeys) {
    // Four tolerated forms at once: an unknown key, a null planner_model, the integer 3 for a
    // floating-point field, and white space after the object.
    write("{" + kRequired + R"(,"unknown":[1],"planner_model":null,"daily_budget_usd":3})" + " \n\t");
    auto c = load_llm_config(settings());
    EXPECT_EQ(c.provider, "openai");
    EXPECT_EQ(c.base_url, "https://x");
    EXPECT_EQ(c.model, "gpt");
    EXPECT_EQ(c.api_key, "sk-1");
    EXPECT_FALSE(c.planner_model.has_value());
    EXPECT_EQ(c.daily_budget_usd, 3.0);
    EXPECT_EQ(c.per_query_max_tokens, 16000u);
    EXPECT_EQ(c.context_reuse_max_messages, 12u);

    write("{" + kRequired + R"(,"planner_model":"big","per_query_max_tokens":0,"enforce_budget_hard_limit":true})");
    c = load_llm_config(settings());
    EXPECT_EQ(c.planner_model, "big");
    EXPECT_EQ(c.per_query_max_tokens, 0u);  // loaded as is: the call path applies the ranges
    EXPECT_TRUE(c.enforce_budget_hard_limit);
}

TEST_F(LlmSettingsTest, RecordReadsRoundTripAndNameTheFaultyField) {
    LlmConfig c;
    // Two fields differ from their defaults, so a parse that returned the built-in record would
    // not pass the round trip.
    c.planner_model = "p";
    c.daily_budget_usd = 2.5;
    EXPECT_EQ(LlmConfig::parse(c.to_settings_text()).to_json(), c.to_json());
    EXPECT_EQ(c.to_settings_text().substr(0, 25), "{\n  \"provider\": \"ollama\",");
    EXPECT_NE(c.to_settings_text().back(), '\n');

    auto message = [](const std::string& text) {
        try {
            LlmConfig::parse(text);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        // Returned when parse accepts the text, so an unexpected success shows up as a failed
        // comparison.
        return std::string("no error");
    };
    EXPECT_EQ(message(R"({"provider":"a","base_url":"b","api_key":""})"), "missing field `model`");
    EXPECT_EQ(message("{" + kRequired + R"(,"provider":"b"})"), "duplicate field `provider`");
    // The opening {"x": takes five columns, so column 133 is the 128th bracket. The object and 127
    // arrays make 128 open levels, and the next one is refused.
    EXPECT_EQ(message(R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"),
              "recursion limit exceeded at line 1 column 133");
    EXPECT_EQ(message("{" + kRequired + R"(,"per_session_max_calls":"9"})"),
              "invalid type: string \"9\", expected u32");
}

TEST(LlmSettingsPath, HomeThenUserProfileThenWorkingDirectory) {
    EXPECT_EQ(llm_settings_path("/home/ada", "C:/Users/ada"), fs::path("/home/ada/.varnoth_llm.json"));
    // An empty HOME still counts as set and keeps the separator, giving a path at the root and not
    // the relative name used when both values are absent.
    EXPECT_EQ(llm_settings_path("", std::nullopt), fs::path("/.varnoth_llm.json"));
    EXPECT_EQ(llm_settings_path(std::nullopt, "C:/Users/ada"), fs::path("C:/Users/ada/.varnoth_llm.json"));
    EXPECT_EQ(llm_settings_path(std::nullopt, std::nullopt), fs::path(".varnoth_llm.json"));
}

TEST_F(LlmSettingsTest, StateStartsANewSessionWithTheFileSettings) {
    write("{" + kRequired + "}");
    LlmState state({.settings_file = settings(), .keychain = std::make_shared<InMemoryKeychain>()});
    EXPECT_EQ(state.session_id().rfind("varnoth-session-", 0), 0u);
    EXPECT_EQ(state.session_id().size(), std::string("varnoth-session-").size() + 13);  // ms since 2001
    EXPECT_EQ(state.config().get().provider, "openai");
    EXPECT_EQ(state.session_call_count().get(), 0u);
    EXPECT_TRUE(state.in_flight().get().empty());
}

}  // namespace
}  // namespace varnoth
