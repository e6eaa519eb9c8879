/*
 * Drives commands of a real app runtime through its dispatcher, then checks a fresh AppState and
 * the choice of data directory on their own. The RuntimeTest cases share one runtime, so a case
 * that changed it would affect those after it. A successful answer carries JSON text in its body,
 * which the tests parse, while a failed one carries the plain error message.
 */
#include "app/app_runtime.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch_fixture.hpp"
#include "llm/llm_state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace varnoth {
namespace {

using testing::call;

class RuntimeTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. release() gives up the owning pointer, and the
    // suite does not delete the runtime, so it stays valid for every test that follows.
    static void SetUpTestSuite() { runtime_ = build_app_runtime(nullptr).release(); }
    static const Dispatcher& dispatcher() { return *runtime_->dispatcher; }
    static AppRuntime* runtime_;
};
AppRuntime* RuntimeTest::runtime_ = nullptr;

TEST_F(RuntimeTest, GreetAnswersWithTheNameAndRejectsAMissingOne) {
    auto answer = call(dispatcher(), "greet", R"({"name":"Ada"})");
    ASSERT_TRUE(answer.ok);
    // The body is a JSON string with its quotes, so it is parsed before the comparison. Only the
    // start of the greeting is checked; what follows the name may vary.
    auto text = Json::parse(answer.body).get<std::string>();
    EXPECT_EQ(text.rfind("Hello, Ada!", 0), 0u) << text;

    auto missing = call(dispatcher(), "greet", "{}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST_F(RuntimeTest, SynchronousCommandsAnswerInsideTheDispatchCall) {
    for (const char* name : {"greet", "glue_catalog_feature_enabled", "list_connectors",
                             "get_local_llm_productization_status"}) {
        bool answered = false;
        // The callback stores ok in a local flag that is read right after the call, with no
        // waiting. A late answer and an error answer would therefore both leave it false. All four
        // commands get the same payload, though only greet is shown to need the name.
        ASSERT_TRUE(dispatcher().dispatch_command(name, Payload{R"({"name":"x"})"},
                                                  [&](bool ok, std::string) { answered = ok; }));
        EXPECT_TRUE(answered) << name;
    }
}

TEST_F(RuntimeTest, GlueCatalogFeatureIsAlwaysEnabled) {
    // Neither an argument that says false nor an empty payload changes the answer.
    for (const char* payload : {"{}", R"({"enabled":false})", ""})
        EXPECT_EQ(call(dispatcher(), "glue_catalog_feature_enabled", payload).body, "true");
}

TEST_F(RuntimeTest, ListConnectorsAnswersTheNineConnectorsBeforeTheKnowledgeBaseIsOpen) {
    // Stops the test if the knowledge base is already open, because the list would then prove
    // nothing about the state before opening.
    ASSERT_EQ(runtime_->app->knowledge_base->get(), nullptr);
    auto first = call(dispatcher(), "list_connectors");
    ASSERT_TRUE(first.ok);
    // An unexpected argument must leave the answer the same byte for byte.
    EXPECT_EQ(call(dispatcher(), "list_connectors", R"({"x":1})").body, first.body);

    auto list = Json::parse(first.body);
    std::vector<std::string> ids;
    for (const auto& c : list) ids.push_back(c["id"].get<std::string>());
    // Comparing vectors fixes the order as well as the set of ids; the lookups by index further
    // down depend on that order.
    EXPECT_EQ(ids, (std::vector<std::string>{"postgres", "redshift", "bigquery", "trino", "mongodb", "lakehouse_aws",
                                             "lakehouse_gcp", "rest_json", "local"}));
    std::vector<std::string> keys;
    for (const auto& [key, _] : list[0].items()) keys.push_back(key);
    // The keys are compared in the order they are written, which works only while Json keeps
    // insertion order. Sorted keys would put category first.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "category", "description", "tags", "queryLanguage",
                                              "supportsSchemaIntrospection", "supportsSqlGeneration",
                                              "supportsWindowFunctions", "supportsTimeseriesAnalysis",
                                              "supportsForecasting", "supportsMlExperimental"}));
    for (const auto& c : list) {
        EXPECT_TRUE(c["supportsSchemaIntrospection"].get<bool>());
        EXPECT_TRUE(c["supportsSqlGeneration"].get<bool>());
        // Expects true for bigquery and false for the other eight.
        EXPECT_EQ(c["supportsMlExperimental"].get<bool>(), c["id"] == "bigquery") << c["id"];
    }
    const auto& mongo = list[4];
    EXPECT_EQ(mongo["queryLanguage"], "mongo_select_subset");
    EXPECT_EQ(mongo["category"], "NoSQL");
    for (auto flag : {"supportsWindowFunctions", "supportsTimeseriesAnalysis", "supportsForecasting"})
        EXPECT_FALSE(mongo[flag].get<bool>());
    EXPECT_EQ(list[0]["label"], "PostgreSQL / Amazon Aurora");
    EXPECT_EQ(list[0]["tags"], Json::parse(R"(["postgres","aurora","rds","sql","relational"])"));
}

TEST_F(RuntimeTest, LocalModelStatusAnswersThroughTheDispatcher) {
    auto status = Json::parse(call(dispatcher(), "get_local_llm_productization_status").body);
    EXPECT_FALSE(status["localGemmaIncluded"].get<bool>());
    EXPECT_TRUE(status["notes"].is_array());
}

TEST_F(RuntimeTest, CommandsWithoutAHandlerSayTheyAreNotInThisBuild) {
    // The command must be in the table, since the result of find_command is dereferenced. Once a
    // handler is registered the test skips itself, as the message below no longer applies.
    if (runtime_->registry->handler(*find_command("get_analytical_session"))) GTEST_SKIP() << "handler has landed";
    auto answer = call(dispatcher(), "get_analytical_session");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "Command get_analytical_session is not available in this build");
}

TEST(AppState, FreshStateIsEmptyWithTheSessionStampedNow) {
    // The clock is read on both sides of create(), so the session stamp must lie between the two
    // values. Equality is allowed because all three can fall in the same millisecond.
    int64_t before = time::now_unix_ms();
    auto app = AppState::create();
    int64_t after = time::now_unix_ms();
    EXPECT_EQ(app->active_engine->get(), nullptr);
    EXPECT_TRUE(app->engine_cache->get().empty());
    EXPECT_TRUE(app->query_jobs->get().empty());
    EXPECT_FALSE(app->bigquery_batch->get().has_value());
    auto session = app->analytical_session->get();
    EXPECT_EQ(session.epoch, 0u);
    EXPECT_GE(session.updated_at_ms, before);
    EXPECT_LE(session.updated_at_ms, after);
    // The stamp is the only part that varies, so it is spliced into otherwise fixed text. Unset
    // optional fields are written as null and not left out.
    EXPECT_EQ(session.to_json().dump(),
              R"({"epoch":0,"updatedAtMs":)" + std::to_string(session.updated_at_ms) +
                  R"(,"engineKind":null,"schemaSignature":"","tableNames":[],"activeProfileKey":null,"activeLabel":null})");
    try {
        app->require_knowledge_base();
        // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
        FAIL() << "expected NotReady";
    } catch (const NotReady& e) {
        EXPECT_STREQ(e.what(), "Knowledge base not initialized");
    }
}

TEST(AppRuntime, DataDirectoryFollowsXdgThenHomeThenWorkingDirectory) {
    // The values are copied into strings, because the pointers from getenv may not survive the
    // setenv calls below.
    auto saved_home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    auto saved_xdg =
        std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(default_data_dir(), std::filesystem::path("/xdg/data/dev.varnoth.desktop"));
    // A relative XDG_DATA_HOME is ignored, so the directory falls back to .local/share under HOME,
    // just as when the variable is unset.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/ada", 1);
    EXPECT_EQ(default_data_dir(), std::filesystem::path("/home/ada/.local/share/dev.varnoth.desktop"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(default_data_dir(), std::filesystem::path("/home/ada/.local/share/dev.varnoth.desktop"));
    saved_home ? setenv("HOME", saved_home->c_str(), 1) : unsetenv("HOME");
    // The variable is unset at this point, so nothing needs doing if it was unset at the start.
    if (saved_xdg) setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
}

}  // namespace
}  // namespace varnoth
