/*
 * Runs the two SQL validation commands through a real dispatcher, from JSON arguments to JSON
 * answer, with no model involved. The fixture registers the commands, gives the dispatcher a small
 * worker pool and an application state, and leaves the active engine unset. The tests compare
 * answers and argument errors as a caller would receive them.
 */
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "common/worker_pool.hpp"
#include "dispatch/command_registry.hpp"
#include "dispatch/dispatcher.hpp"

#include "dispatch/dispatch_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

class Nl2SqlCommands : public ::testing::Test {
protected:
    // The dispatcher is given the registry, the state and the pool, so it is declared after them:
    // members are built in declaration order and destroyed in reverse.
    Nl2SqlCommands() : pool_(2), dispatcher_(registry_, CommandContext{&app_}, pool_) {}
    AppState app_ = [] {
        AppState app;  // no engine active: the SQL is checked as SQL
        // The holder itself is created even though it contains no engine, so code asking for the
        // active engine finds an empty slot and not a null pointer.
        app.active_engine = std::make_shared<Guarded<EngineRef>>();
        return app;
    }();
    CommandRegistry registry_ = [] {
        CommandRegistry r;
        register_nl2sql_commands(r);
        return r;
    }();
    WorkerPool pool_;
    Dispatcher dispatcher_;
};

TEST_F(Nl2SqlCommands, ValidateSqlPlanAnswersVerdicts) {
    Json args = {{"sql", "SELECT nope FROM t"}, {"schema", R"({"tables":[{"name":"t","columns":[{"name":"a"}]}]})"}};
    auto answer = testing::call(dispatcher_, "validate_sql_plan", args.dump());
    ASSERT_TRUE(answer.ok) << answer.body;
    // A rejected query is still a successful call: the verdict is in the body, while ok stays
    // true.
    EXPECT_EQ(answer.body, R"({"valid":false,"error_code":"unknown_column_reference","user_hint":"Unknown column reference(s): nope. Ensure columns exist in the selected schema tables.","retryable":true})");

    auto missing = testing::call(dispatcher_, "validate_sql_plan", R"({"sql":"SELECT 1"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "invalid args `schema` for command `validate_sql_plan`: command validate_sql_plan missing required key schema");
}

TEST_F(Nl2SqlCommands, ValidateGeneratedSqlAnswersBlocksAndWarnings) {
    // The schema lists no tables, yet the query passes and its block comes back without the fence.
    Json args = {{"responseText", "```sql\nSELECT * FROM t CROSS JOIN t\n```"}, {"schema", "{}"}};
    auto answer = testing::call(dispatcher_, "validate_generated_sql", args.dump());
    ASSERT_TRUE(answer.ok) << answer.body;
    Json body = Json::parse(answer.body);
    EXPECT_EQ(body["valid"], true);
    EXPECT_EQ(body["blocks"], Json::array({"SELECT * FROM t CROSS JOIN t"}));
    EXPECT_EQ(body["soft_warnings"].size(), 2u);

    // A number is not read as an unset mode; the whole call is refused.
    args["analysisMode"] = 7;
    auto bad = testing::call(dispatcher_, "validate_generated_sql", args.dump());
    EXPECT_FALSE(bad.ok);
}

}  // namespace
}  // namespace varnoth
