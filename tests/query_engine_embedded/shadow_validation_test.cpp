// Shadow validation: SQL planned against empty tables shaped like a schema, never executed; and
// the command that validates against the active engine, called as the page calls it.
#include "app/app_state.hpp"
#include "common/worker_pool.hpp"
#include "dispatch/command_registry.hpp"
#include "dispatch/dispatch_fixture.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/value_rejection.hpp"
#include "commands/registrars.hpp"
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/embedded/shadow_validation.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

// Feeds SQL and table descriptions to the validator and checks which outcome variant comes back,
// then repeats the check through the dispatcher, where a failure has to arrive as a marked JSON
// text. The direct tests pass the schema as a value, so no engine is needed. The command tests
// share an application state whose engine slot starts empty and is filled halfway through, which
// gives the no-engine answer first and the real answers after it.
SchemaInfo orders_schema() {
    return SchemaInfo{{TableInfo{"orders", {{"id", "INT64", true}, {"amount", "NUMERIC", true}}}}, std::nullopt};
}

// The generic lambda works because each alternative of the outcome has its own to_json; a new
// alternative without one stops this from compiling.
Json outcome_json(const ShadowValidationOutcome& outcome) {
    return std::visit([](const auto& v) { return v.to_json(); }, outcome);
}

TEST(ShadowValidation, PlansAgainstTheSchemaAndClassifiesFailures) {
    auto ok = validate_sql_against_schema("SELECT id, SUM(amount) FROM orders GROUP BY id", orders_schema());
    ASSERT_TRUE(std::holds_alternative<ShadowValidationOk>(ok)) << outcome_json(ok);
    EXPECT_EQ(std::get<ShadowValidationOk>(ok).validated_against_tables, std::vector<std::string>{"orders"});
    EXPECT_FALSE(std::get<ShadowValidationOk>(ok).plan_summary.empty());
    // The summary has to fit on one line, so a plan text containing a newline fails here.
    EXPECT_EQ(std::get<ShadowValidationOk>(ok).plan_summary.find('\n'), std::string::npos);

    struct Case {
        std::string sql;
        const char* kind;
        std::optional<std::string> excerpt;
    };
    // Longer than the 120-byte excerpt limit, so the expected excerpt is the first 120 x's and an
    // ellipsis. The blank line put before it in the case below must be skipped, not quoted.
    const std::string long_line(150, 'x');
    // The excerpt is the first line that holds text: the two-line query yields "SELECT total". SQL
    // that is empty or all whitespace has no such line, and counts as a planning error, not a
    // parse error.
    const Case cases[] = {
        {"SELECT total\nFROM orders", "planning_error", "SELECT total"},
        {"SELEC 1", "parse_error", "SELEC 1"},
        {"   \n" + long_line, "parse_error", long_line.substr(0, 120) + "…"},
        {"", "planning_error", std::nullopt},
        {" \n\t\n", "planning_error", std::nullopt},
        {"SELECT 1; SELECT 2", "planning_error", "SELECT 1; SELECT 2"},
        {"SELECT * FROM missing", "planning_error", "SELECT * FROM missing"},
        {"SELECT upper(amount, 3) FROM orders", "planning_error", "SELECT upper(amount, 3) FROM orders"},
        // Planning folds constants: what a run refuses is refused before it is planned.
        {"SELECT json_structure(repeat('[', 1000000) || repeat(']', 1000000))", "planning_error",
         "SELECT json_structure(repeat('[', 1000000) || repeat(']', 1000000))"},
        {"CREATE TEMP VIEW v AS SELECT E'\\'' AS q, json_tree(repeat('[', 100000)) FROM orders", "planning_error",
         "CREATE TEMP VIEW v AS SELECT E'\\'' AS q, json_tree(repeat('[', 100000)) FROM orders"},
    };
    for (const auto& c : cases) {
        auto outcome = validate_sql_against_schema(c.sql, orders_schema());
        ASSERT_TRUE(std::holds_alternative<ShadowValidationError>(outcome)) << c.sql;
        Json j = outcome_json(outcome);
        EXPECT_EQ(j["kind"], c.kind) << c.sql << "\n" << j;
        // With nothing to quote, the key is left out altogether; a null value would still make
        // contains true.
        EXPECT_EQ(j.contains("sql_excerpt"), c.excerpt.has_value()) << c.sql;
        if (c.excerpt) {
            EXPECT_EQ(j["sql_excerpt"], *c.excerpt) << c.sql;
        }
        EXPECT_FALSE(j["message"].get<std::string>().empty());
    }
}

TEST(ShadowValidation, NothingRunsAndDefinitionsStayInTheThrowAwaySession) {
    testing::TempFolder folder;
    const std::string target = (folder / "out.csv").string();
    auto copy = validate_sql_against_schema("COPY (SELECT 1) TO '" + target + "'", SchemaInfo{});
    // However it is judged, nothing is written.
    (void)copy;
    EXPECT_FALSE(std::filesystem::exists(target));
    // Planning a CREATE succeeds, yet the table must be unknown to the next call, which is why the
    // SELECT from t has to fail.
    auto create = validate_sql_against_schema("CREATE TABLE t AS SELECT 1 AS a", SchemaInfo{});
    EXPECT_TRUE(std::holds_alternative<ShadowValidationOk>(create)) << outcome_json(create);
    auto after = validate_sql_against_schema("SELECT * FROM t", SchemaInfo{});
    EXPECT_TRUE(std::holds_alternative<ShadowValidationError>(after));
    // A failed validation leaves nothing behind that would spoil the next one.
    EXPECT_TRUE(std::holds_alternative<ShadowValidationOk>(validate_sql_against_schema("SELECT 1", SchemaInfo{})));
}

TEST(ShadowValidation, RegistrationFailuresAreSessionInitFailures) {
    // The two names differ in case alone and collide, so the second registration fails and the
    // message names `orders`, not `Orders`. The SQL is valid by itself, which leaves the schema as
    // the cause.
    SchemaInfo twice{{TableInfo{"Orders", {{"id", "int", true}}}, TableInfo{"orders", {{"id", "int", true}}}}, {}};
    Json j = outcome_json(validate_sql_against_schema("SELECT 1", twice));
    EXPECT_EQ(j["kind"], "session_init_failed");
    // Searching backwards from position 0 can match nowhere but at the start, so this tests a
    // prefix and leaves the engine's own wording after it free.
    EXPECT_EQ(j["message"].get<std::string>().rfind("register `orders`: ", 0), 0u) << j;
    // The fault lies in the schema, so no SQL is quoted.
    EXPECT_FALSE(j.contains("sql_excerpt"));

    // Columns also collide regardless of case, but this fails while the table is being built,
    // hence a different prefix from the duplicate table's.
    SchemaInfo bad_columns{{TableInfo{"t", {{"a", "int", true}, {"A", "int", true}}}}, {}};
    j = outcome_json(validate_sql_against_schema("SELECT 1", bad_columns));
    EXPECT_EQ(j["message"].get<std::string>().rfind("MemTable init for `t`: ", 0), 0u) << j;

    SchemaInfo dotted{{TableInfo{"east.sales", {{"id", "int", true}}}}, {}};
    j = outcome_json(validate_sql_against_schema("SELECT 1", dotted));
    EXPECT_EQ(j["message"].get<std::string>().rfind("register `east.sales`: ", 0), 0u) << j;
}

TEST(ShadowValidation, TypeTextsMapByTheFirstMatchingRule) {
    // The near misses fix the rules: interval maps like an integer while tinyint and " int" fall
    // back to Utf8, so "int" counts at the start of the text and blanks are not trimmed. Likewise
    // date matches but Date32 does not, and time matches but "time without time zone" does not.
    // Letter case is ignored, and unknown or empty text becomes Utf8.
    const std::pair<const char*, const char*> cases[] = {
        {"BIGINT", "Int64"}, {"INT64", "Int64"}, {"interval", "Int64"}, {"smallint", "Int64"},
        {"tinyint", "Utf8"}, {"double precision", "Float64"}, {"numeric(12,2)", "Float64"}, {"REAL", "Float64"},
        {"BOOL", "Boolean"}, {"boolean", "Boolean"}, {"Date32", "Utf8"}, {"date", "Date32"},
        {"time without time zone", "Utf8"}, {"time", "Time64(Microsecond)"},
        {"DATETIME", "Timestamp(Microsecond, None)"}, {"timestamp with time zone", "Timestamp(Microsecond, None)"},
        {"datetime2", "Utf8"}, {"", "Utf8"}, {"in", "Utf8"}, {" int", "Utf8"},
    };
    for (const auto& [text, arrow] : cases) EXPECT_EQ(shadow_arrow_type(text), arrow) << text;
    // Types are enforced: a date column does not accept a boolean comparison.
    SchemaInfo typed{{TableInfo{"e", {{"d", "date", false}, {"n", "bigint", true}}}}, {}};
    EXPECT_TRUE(std::holds_alternative<ShadowValidationOk>(
        validate_sql_against_schema("SELECT d + INTERVAL 1 DAY, n * 2 FROM e", typed)));
}

TEST(ShadowValidation, ExcerptsNeverSplitACharacter) {
    // A pipeline's compiled statements plan as they are.
    auto view = validate_sql_against_schema("CREATE OR REPLACE TEMPORARY VIEW v AS SELECT id FROM orders", orders_schema());
    EXPECT_TRUE(std::holds_alternative<ShadowValidationOk>(view)) << outcome_json(view);
    const Json refused = outcome_json(validate_sql_against_schema("SELECT json_structure('[1]')", orders_schema()));
    EXPECT_NE(refused["message"].get<std::string>().find("json_structure is not run here"), std::string::npos) << refused;
    // The limit counts bytes: cutting at 120 would keep half of é, so the cut moves back to 119
    // and the whole character is dropped.
    std::string line = std::string(119, 'a') + "é" + "tail";  // é spans bytes 120 and 121
    EXPECT_EQ(sql_excerpt(line), std::string(119, 'a') + "…");
    // Trimming covers the no-break space and the ideographic space as well as ASCII blanks, and
    // the carriage return does not stay on the line.
    EXPECT_EQ(sql_excerpt("\u00a0 SELECT 1 \u3000\r\nx"), "SELECT 1");
}

class ShadowCommandTest : public ::testing::Test {
protected:
    ShadowCommandTest() : pool_(2) {
        // The holder exists but has no engine in it, which is the state before anything is
        // connected.
        app_.active_engine = std::make_shared<Guarded<EngineRef>>();
        register_engine_commands(registry_);
        // Built after the commands are registered. The context points at app_, so an engine set
        // later in a test is seen by the next call.
        dispatcher_ = std::make_unique<Dispatcher>(registry_, CommandContext{&app_, nullptr, nullptr}, pool_);
    }
    testing::Answer call(const Json& args) { return testing::call(*dispatcher_, "shadow_validate_sql", args.dump()); }

    AppState app_;
    CommandRegistry registry_;
    WorkerPool pool_;
    // Declared last, so it is destroyed before the pool, registry and state it was built from.
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(ShadowCommandTest, ValidatesAgainstTheActiveEnginesTablesAndRejectsWithTheErrorObject) {
    // A rejection with a value is marked so that the page rejects with the object, not its text.
    auto none = call({{"sql", "SELECT 1"}});
    EXPECT_FALSE(none.ok);
    // Compared as exact text, so the order of the keys, message before kind, is part of what is
    // checked.
    EXPECT_EQ(none.body, kValueRejectionMark +
                             std::string(R"({"message":"no engine connected; cannot fetch source schemas","kind":"session_init_failed"})"));

    testing::TempFolder folder;
    testing::write_text(folder / "sales.csv", "id,amount\n1,2.5\n");
    auto engine = std::make_shared<LocalFileEngine>(folder.path());
    // The files are loaded before the engine becomes active, so the command finds the table sales,
    // named after sales.csv.
    engine->discover_and_load_files();
    app_.active_engine->set(engine);

    auto ok = call({{"sql", "SELECT id, amount * 2 FROM sales"}});
    ASSERT_TRUE(ok.ok) << ok.body;
    Json answer = Json::parse(ok.body);
    EXPECT_EQ(answer["validated_against_tables"], Json::array({"sales"}));
    EXPECT_TRUE(answer["plan_summary"].is_string());

    auto bad = call({{"sql", "SELECT nope FROM sales"}});
    EXPECT_FALSE(bad.ok);
    ASSERT_EQ(bad.body.front(), kValueRejectionMark);
    // The mark is one character and not part of the JSON, so it is cut off before parsing.
    Json rejection = Json::parse(bad.body.substr(1));
    EXPECT_EQ(rejection["kind"], "planning_error");
    EXPECT_EQ(rejection["sql_excerpt"], "SELECT nope FROM sales");

    EXPECT_FALSE(call(Json::object()).ok);  // the sql key is required
}

}  // namespace
}  // namespace varnoth
