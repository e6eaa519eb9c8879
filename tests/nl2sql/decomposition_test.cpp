// Decomposition plans, their cache, step-by-step execution on the real embedded engine over a
// small CSV and Parquet folder, conversational answers and the offline stub model.
#include "memory/knowledge_base.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/decomposition.hpp"
#include "nl2sql/schema_signature.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "nl2sql_fixture.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine_embedded/embedded_fixtures.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/guardrails.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace varnoth::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets an environment variable for the scope of one test.
class ScopedEnv {
public:
    // The value replaces one already set. The destructor removes the variable and does not restore
    // an earlier value. Only the pointer to the name is kept, so the name must outlive the object,
    // as the string literals used here do.
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// This describes the same two tables that connect() puts in the folder. Tests rely on what it
// leaves out: a salary column and a payroll table are unknown to it, so queries using them can be
// refused.
const std::string kFolderSchema =
    R"({"tables":[{"name":"employees","columns":[{"name":"id","data_type":"BIGINT"},{"name":"name","data_type":"VARCHAR"}]},)"
    R"({"name":"big","columns":[{"name":"id","data_type":"BIGINT"}]}],"engine_kind":"local_filesystem"})";

// Builds a well-formed planner answer. The steps keep the order and the ids they are given, so a
// test can list them out of numerical order or repeat an id.
std::string plan_reply(const std::vector<std::pair<int, std::string>>& steps) {
    Json list = Json::array();
    for (const auto& [id, title] : steps)
        list.push_back({{"id", id}, {"title", title}, {"intent", "intent " + title}, {"query_hint", "hint"}});
    return Json{{"assumptions", {"a"}}, {"steps", list}, {"merge_strategy", "join"}}.dump();
}

class DecompositionTest : public Nl2SqlFixture {
protected:
    // Gives the arguments shared by decompose_analysis and execute_decomposed_analysis.
    Json goal(const std::string& text, const std::string& schema = kFolderSchema) {
        return {{"goal", text}, {"schema", schema}};
    }
    // The folder engine as the active source.
    void connect() {
        // The row counts expected later come from here: employees has three rows, and big holds
        // the ids 0 to 199999, so a filter of id < 100 matches exactly 100 rows. Both files must
        // exist before the engine scans the folder.
        write_text(folder_ / "employees.csv", "id,name\n1,Ann\n2,Bob\n3,Cy\n");
        bare_duckdb("COPY (SELECT range AS id FROM range(200000)) TO '" + (folder_ / "big.parquet").string() +
                    "' (FORMAT parquet)");
        auto engine = std::make_shared<LocalFileEngine>(folder_.path());
        ::testing::internal::CaptureStdout();
        // What the scan prints is captured and thrown away to keep it out of the test output.
        engine->discover_and_load_files();
        ::testing::internal::GetCapturedStdout();
        install_engine(*app().app, engine);
    }
    TempFolder folder_;
};

TEST(DecompositionParserTest, StrictAndLenientReadersNormaliseSteps) {
    struct Case {
        const char* label;
        std::string reply;
        std::string strict_error;   // empty: accepted
        std::string lenient_error;  // empty: accepted
    };
    const std::string fenced = "```json\n" + plan_reply({{1, "a"}}) + "\n```";
    // The pad array starts with one number and gets 1048576 more, so the array alone is past the
    // limit of 1048576 values. The steps themselves are valid, which leaves the size as the only
    // ground for refusal.
    std::string swollen_plan = R"({"steps":[{"id":1,"title":"t","intent":"i","query_hint":"h"}],"pad":[0)";
    for (int i = 0; i < (1 << 20); ++i) swollen_plan += ",0";
    swollen_plan += "]}";
    // An id of 1.0 is refused although its value is whole, and a null merge_strategy is refused
    // although leaving the field out is accepted. In the nested case the text before the first
    // bracket is 66 characters long, so column 194 is the 128th bracket: the outer object and 127
    // arrays still fit, and the next level does not.
    const Case cases[] = {
        {"clean object", plan_reply({{1, "a"}}), "", ""},
        {"fenced", fenced, "LLM response must be a single top-level JSON object", ""},
        {"blank", "  \n", "LLM response was empty", "LLM response did not contain valid JSON object"},
        {"no steps", "{}", "Decomposition plan contains no steps", "Decomposition plan contains no steps"},
        {"missing query_hint", R"({"steps":[{"id":1,"title":"t","intent":"i"}]})",
         "Invalid strict decomposition plan JSON: missing field `query_hint`",
         "Invalid decomposition plan JSON: missing field `query_hint`"},
        {"fractional id", R"({"steps":[{"id":1.0,"title":"t","intent":"i","query_hint":"h"}]})",
         "Invalid strict decomposition plan JSON: invalid type", "Invalid decomposition plan JSON: invalid type"},
        {"negative id", R"({"steps":[{"id":-1,"title":"t","intent":"i","query_hint":"h"}]})",
         "Invalid strict decomposition plan JSON: invalid value", "Invalid decomposition plan JSON: invalid value"},
        {"null merge_strategy", R"({"steps":[{"id":1,"title":"t","intent":"i","query_hint":"h"}],"merge_strategy":null})",
         "Invalid strict decomposition plan JSON: invalid type", "Invalid decomposition plan JSON: invalid type"},
        {"trailing text", plan_reply({{1, "a"}}) + " }", "LLM strict JSON parse failed: ",
         "LLM response did not contain valid JSON object"},
        {"nested past the reader's limit", R"({"steps":[{"id":1,"title":"t","intent":"i","query_hint":"h"}],"x":)" +
             std::string(100000, '[') + std::string(100000, ']') + "}",
         "LLM strict JSON parse failed: recursion limit exceeded at line 1 column 194",
         "LLM response did not contain valid JSON object"},
        {"more values than a model answer holds", swollen_plan,
         "LLM strict JSON parse failed: JSON document holds more than 1048576 values",
         "LLM response did not contain valid JSON object"},
    };
    for (const Case& c : cases) {
        for (bool strict : {true, false}) {
            // An empty expected text means that the reader must accept the reply.
            const std::string& expected = strict ? c.strict_error : c.lenient_error;
            try {
                strict ? parse_decomposition_plan_strict(c.reply) : parse_decomposition_plan(c.reply);
                EXPECT_EQ(expected, "") << c.label << (strict ? " strict" : " lenient");
            } catch (const std::exception& e) {
                // Only the start of the message is compared, leaving the parser's own detail free.
                // An empty prefix matches any message, so the next check is needed to catch an
                // error where none was expected.
                EXPECT_THAT(e.what(), StartsWith(expected)) << c.label << (strict ? " strict" : " lenient");
                EXPECT_NE(expected, "") << c.label << ": " << e.what();
            }
        }
    }
    // The third step needs all the repairs at once: its id of 0 becomes its position 3, its blank
    // title becomes "Step 3", and its blank hint takes over the intent.
    DecompositionPlan plan = parse_decomposition_plan_strict(
        R"({"steps":[{"id":7,"title":"x","intent":"i","query_hint":"h"},{"id":7,"title":"y","intent":"i","query_hint":"h"},)"
        R"({"id":0,"title":"  ","intent":"copy me","query_hint":" "}]})");
    EXPECT_EQ(plan.steps[2].id, 3u);
    EXPECT_EQ(plan.steps[2].title, "Step 3");
    EXPECT_EQ(plan.steps[2].query_hint, "copy me");
    EXPECT_EQ(plan.steps[1].id, 7u);  // repeated ids stay
    // The plan is written with two-space indentation, and assumptions appears as an empty array
    // although the reply had none.
    EXPECT_EQ(plan.to_plan_json().substr(0, 22), "{\n  \"assumptions\": [],");
}

TEST_F(DecompositionTest, PlansAreCachedByGoalSchemaAndSemanticModel) {
    // Scripted replies are used up in order, one for each model call, so the fenced plan has to be
    // queued twice: once for the strict reader and once for the lenient one.
    reply("```json\n" + plan_reply({{1, "a"}}) + "\n```");  // strict fails on attempt 0
    reply("```json\n" + plan_reply({{1, "a"}}) + "\n```");  // lenient accepts on attempt 1
    std::string plan = ok("decompose_analysis", goal("Why did sales drop?"));
    EXPECT_EQ(model().request_count(), 2u);
    EXPECT_EQ(sent(0)["messages"][1]["content"], "User goal:\nWhy did sales drop?\n\nSchema JSON:\n" + kFolderSchema + "\n");
    EXPECT_THAT(system_prompt(0), StartsWith("You are an analytical planner for Varnoth. \n### Active engine: DuckDB ###"));

    // Letter case and outer blanks of the goal do not matter; the cached plan costs no call.
    EXPECT_EQ(ok("decompose_analysis", goal("  why did SALES drop? ")), plan);
    EXPECT_EQ(model().request_count(), 2u);
    // The count covers reuse only. Storing the plan leaves it at 0, and the repeated question
    // raises it to 1.
    EXPECT_EQ(count("SELECT hit_count FROM llm_decomposition_cache"), 1);

    // A semantic model stored for the schema changes the key.
    memory::rewrite_semantic_model(kb(), schema_signature(kFolderSchema), [](const auto&) { return std::string("{}"); });
    // One reply is enough this time, since a bare object passes the strict reader on the first
    // attempt.
    reply(plan_reply({{1, "b"}}));
    ok("decompose_analysis", goal("Why did sales drop?"));
    EXPECT_EQ(model().request_count(), 3u);
    EXPECT_THAT(sent(2)["messages"][1]["content"].get<std::string>(), HasSubstr("\n\nSemantic model JSON:\n{}\n"));
    // The plan made without the semantic model keeps its row; the new key adds a second one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM llm_decomposition_cache"), 2);
}

TEST_F(DecompositionTest, PlanningErrors) {
    // Both attempts get a plan without steps, so the error joins the strict reader's message and
    // the lenient reader's.
    reply("{}");
    reply("{}");
    EXPECT_EQ(error("decompose_analysis", goal("g")),
              "Decomposition plan contains no steps; fallback parse failed: Decomposition plan contains no steps");
    model().script_chat({500, "{}"});
    EXPECT_EQ(error("decompose_analysis", goal("g2")), "Ollama API Error: 500 Internal Server Error");
    // Two calls went to the first goal and one to the second: a failed model call ends planning at
    // once, while an unreadable plan gets another attempt.
    EXPECT_EQ(model().request_count(), 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM llm_decomposition_cache"), 0);
}

TEST_F(DecompositionTest, StepsRunInListOrderWithTheirFullRowCounts) {
    // The cap of 5 lies below the 100 rows of the second step, so the count reported for that step
    // cannot be the number of rows kept.
    ScopedEnv cap("VARNOTH_QUERY_ROW_CAP", "5");
    connect();
    // Id 2 is listed before id 1, which tells list order apart from id order.
    reply(plan_reply({{2, "employees"}, {1, "small ids"}}));
    reply("```sql\nSELECT * FROM employees;\n```");
    // Only the first of the two blocks may run. Its query ends in a line comment, so anything the
    // program put after it on the same line, such as a closing bracket or a limit, would be
    // swallowed.
    reply("```sql\nSELECT id FROM big WHERE id < 100 -- over the cap\n```\n```sql\nSELECT 1\n```");
    Json result = ok("execute_decomposed_analysis", goal("overview"));
    ASSERT_EQ(result["steps"].size(), 2u);
    // The whole step is compared as text, which fixes the order of the keys too and requires error
    // to be present as null when the step succeeds.
    EXPECT_EQ(result["steps"][0].dump(),
              R"({"id":2,"title":"employees","status":"ok","retries":0,"query_hint":"hint","query":"SELECT * FROM employees;","row_count":3,"error":null})");
    EXPECT_EQ(result["steps"][1]["id"], 1);
    EXPECT_EQ(result["steps"][1]["row_count"], 100);
    EXPECT_EQ(result["plan"]["steps"][0]["id"], 2);
    // plan_json must be what the plan writer produces for the returned plan, and parsing it must
    // give the same plan back, so the two fields cannot drift apart.
    EXPECT_EQ(result["plan_json"], parse_decomposition_plan_strict(result["plan"].dump()).to_plan_json());
    EXPECT_EQ(Json::parse(result["plan_json"].get<std::string>()), result["plan"]);
    const std::string first_step = sent(1)["messages"][1]["content"];
    EXPECT_EQ(first_step, "Goal:\noverview\n\nSchema:\n" + kFolderSchema + "\n\nStep 2 - employees\nIntent: intent employees\nQuery hint: hint");
    EXPECT_EQ(system_prompt(1), "You are a query-writer for Varnoth. Output exactly one executable query in one ```sql ...``` block only. No prose.\n"
                                "\n### Active engine: DuckDB ###\nSQL should be valid DuckDB / ANSI SQL for the registered tables.\n"
                                "\nUse only the provided schema and hint.");
}

// The steps are written for the engine active when the command began: one installed while they
// run gets none of them, and the command fails with the reason.
TEST_F(DecompositionTest, AnInstallWhileTheStepsRunStopsTheLaterOnes) {
    connect();
    reply(plan_reply({{1, "first"}, {2, "second"}}));
    reply("```sql\nSELECT * FROM employees\n```");
    // The second step's writer answers late, so the install lands while the command waits on it.
    model().script_chat({200, model().chat_reply("```sql\nSELECT * FROM employees\n```"), std::chrono::milliseconds(1000)});
    std::string failure;
    // The command blocks while it waits for the model, so it runs on a thread of its own. That
    // thread writes failure, and the test reads it only after the join.
    std::thread running([&] { failure = error("execute_decomposed_analysis", goal("two steps")); });
    // The third request is the second step's writer, after the plan and the first step. Waiting
    // for it shows that the first step is over. The loop gives up after 6000 waits of 5 ms, about
    // 30 seconds.
    for (int waited = 0; model().request_count() < 3 && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TempFolder other;
    // The other folder has a table of the same name and columns, so the second query would run on
    // it without complaint. Only the check for a changed engine can stop the step.
    write_text(other / "employees.csv", "id,name\n1,A\n2,B\n3,C\n4,D\n5,E\n");
    auto engine = std::make_shared<LocalFileEngine>(other.path());
    ::testing::internal::CaptureStdout();
    engine->discover_and_load_files();
    ::testing::internal::GetCapturedStdout();
    install_engine(*app().app, engine);
    running.join();
    EXPECT_EQ(failure.rfind("The active engine changed since this analysis began", 0), 0u) << failure;
}

TEST_F(DecompositionTest, FailedAttemptsAreRepairedUpToThreeTimes) {
    connect();
    // The replies are numbered from 0, with the plan first. Replies 1 and 2 serve the first step,
    // 3 and 4 the second, and 5 to 7 the third, which explains the indexes passed to sent() below.
    reply(plan_reply({{1, "validation"}, {2, "engine"}, {3, "hopeless"}}));
    reply("```sql\nSELECT salary FROM employees\n```");
    reply("```sql\nSELECT id FROM employees\n```");
    reply("```sql\nSELECT id + name FROM employees\n```");  // valid for the schema, refused by DuckDB
    reply("```sql\nSELECT id FROM employees\n```");
    reply("no block");
    reply("```sql\nSELECT * FROM payroll\n```");
    // During a step a failed model call counts as one more failed attempt. It does not fail the
    // whole command, as it does during planning.
    model().script_chat({500, "{}"});
    Json steps = ok("execute_decomposed_analysis", goal("g"))["steps"];
    EXPECT_EQ(steps[0]["status"], "ok");
    EXPECT_EQ(steps[0]["retries"], 1);
    EXPECT_EQ(steps[1]["status"], "ok");
    EXPECT_EQ(steps[1]["retries"], 1);
    EXPECT_EQ(steps[2]["status"], "failed");
    // Retries counts the attempts after the first, so 2 here means that all three were used.
    EXPECT_EQ(steps[2]["retries"], 2);
    // The second attempt did return SQL, but a failed step reports no query. The error comes from
    // the last attempt.
    EXPECT_EQ(steps[2]["query"], nullptr);
    EXPECT_TRUE(steps[2]["row_count"].is_null());
    EXPECT_EQ(steps[2]["error"],
              "LLM call failed: Ollama API Error: 500 Internal Server Error. Return valid read-only SQL for this step.");
    // The repair note carries the feedback of the attempt just before.
    const std::string engine_repair = sent(4)["messages"][1]["content"];
    EXPECT_THAT(engine_repair, HasSubstr("\n\nPrevious attempt failed with this validator feedback:\nExecution failed: "));
    EXPECT_THAT(engine_repair, HasSubstr("fix table/column names and SQL syntax for this schema.\nReturn corrected SQL only in one fenced sql block."));
    EXPECT_THAT(sent(6)["messages"][1]["content"].get<std::string>(),
                HasSubstr("validator feedback:\nNo SQL block returned. Return exactly one ```sql ...``` block and no prose.\n"));
}

// Without an engine no step could run: the call fails before it spends a model call.
TEST_F(DecompositionTest, MissingEngineFailsBeforeAnyModelCall) {
    // The application is created without connect(), so no engine is active. The replies are queued
    // all the same: if the command did reach the model, it would get a usable answer and the
    // request count would show it.
    app();
    reply(plan_reply({{1, "a"}}));
    reply("```sql\nSELECT id FROM employees\n```");
    EXPECT_EQ(error("execute_decomposed_analysis", goal("g")), "No engine configured");
    EXPECT_EQ(model().request_count(), 0u);
}

// The folder engine runs the SQL: a schema text naming MongoDB (a stale one, another source's)
// must not skip the parse, so neither a write nor a read of a file outside the folder passes.
TEST_F(DecompositionTest, ASchemaNamingMongoDbDoesNotSkipTheChecksOnTheFolderEngine) {
    connect();
    // The schema claims a MongoDB source while the folder engine is the one connected.
    const std::string mongo_schema =
        R"({"tables":[{"name":"employees","columns":[{"name":"id"}]}],"engine_kind":"mongodb"})";
    const std::string outside = "SELECT * FROM read_csv('/etc/passwd')";
    const std::string refused =
        "Function read_csv is not allowed in generated SQL: queries may read only the tables of the connected source";
    const struct {
        std::string sql;
        const char* code;
    } verdicts[] = {{"DELETE FROM employees", "unsafe_write_query"},
                    {outside, "sql_parse_error"},
                    {"COPY employees TO '/tmp/out.csv'", "sql_parse_error"}};
    // Each statement goes through both entry points, once as bare SQL and once inside a fenced
    // model reply, since both take the schema text from the caller.
    for (const auto& v : verdicts) {
        Json verdict = ok("validate_sql_plan", {{"sql", v.sql}, {"schema", mongo_schema}});
        EXPECT_EQ(verdict["valid"], false) << v.sql;
        EXPECT_EQ(verdict["error_code"], v.code) << v.sql;
        Json reply_check = ok("validate_generated_sql", {{"responseText", "```sql\n" + v.sql + "\n```"}, {"schema", mongo_schema}});
        EXPECT_EQ(reply_check["valid"], false) << v.sql;
    }

    reply(plan_reply({{1, "a"}}));
    // The same refused query is queued three times, one for each attempt the step is allowed. With
    // fewer replies the last error would come from the model call and not from the validator.
    for (int i = 0; i < 3; ++i) reply("```sql\n" + outside + "\n```");
    Json step = ok("execute_decomposed_analysis", goal("g", mongo_schema))["steps"][0];
    EXPECT_EQ(step["status"], "failed");
    EXPECT_EQ(step["error"], refused) << "the validator refuses it before the engine sees it";
}

TEST_F(DecompositionTest, LongStepQueryIsStoppedByTheTimeOut) {
    ScopedEnv timeout("VARNOTH_QUERY_TIMEOUT_MS", "300");
    connect();
    reply(plan_reply({{1, "slow"}}));
    // The join has 200000 times 200000 pairs to consider, far more than 300 ms allow. No id is
    // negative, so no sum equals -1 and no early match can end the query.
    reply("```sql\nSELECT a.id FROM big a, big b WHERE a.id + b.id = -1\n```");
    reply("```sql\nSELECT id FROM employees\n```");
    Json step = ok("execute_decomposed_analysis", goal("g"))["steps"][0];
    EXPECT_EQ(step["status"], "ok");
    // A time-out is handled like any other failed attempt: the model gets the reason, and its next
    // query completes the step.
    EXPECT_EQ(step["retries"], 1);
    EXPECT_THAT(sent(2)["messages"][1]["content"].get<std::string>(),
                HasSubstr("Execution failed: Query timed out after 300ms."));
}

TEST_F(DecompositionTest, ConversationalAnswerCutsTheSchemaOnACharacterBoundary) {
    // The accented letter takes two bytes in UTF-8, the 3000th and the 3001st. A cut after 3000
    // bytes would leave half of it in the prompt, so the whole letter has to go and 2999 bytes
    // remain.
    const std::string schema = std::string(2999, 'a') + "é" + std::string(10, 'b');
    reply("It holds letters.");
    EXPECT_EQ(ok("answer_conversationally_cmd", {{"userQuery", " what is this? "}, {"schemaJson", schema}}),
              "It holds letters.");
    // The question is passed on as typed, with its outer blanks.
    EXPECT_EQ(sent(0)["messages"][1]["content"], "Schema:\n" + std::string(2999, 'a') + "\n\nQuestion:  what is this? ");
    EXPECT_THAT(system_prompt(0), StartsWith("You are Varnoth's data assistant."));
    model().script_chat({500, "{}"});
    EXPECT_EQ(error("answer_conversationally_cmd", {{"userQuery", "q"}, {"schemaJson", "{}"}}),
              "Ollama API Error: 500 Internal Server Error");
}

TEST_F(DecompositionTest, OfflineStubRunsOnTheFolderOrFallsBack) {
    // This provider answers without the scripted model server, which is why the request count is
    // still 0 at the end.
    configure([](LlmConfig& c) { c.provider = "local_embedded"; });
    connect();
    const EngineRef engine = app().app->active_engine->get();
    // Runs the first SQL block of an answer on the connected engine and returns its row count. A
    // failed query is reported and gives 0, so the caller's own check on the count fails as well.
    auto run = [&](const std::string& reply_text) {
        auto blocks = extract_sql_blocks(reply_text);
        EXPECT_FALSE(blocks.empty());
        GuardedOutcome outcome = run_query_on_engine(engine, blocks.at(0));
        EXPECT_TRUE(outcome.ok()) << (outcome.error ? outcome.error->message : "");
        return outcome.ok() ? outcome.capped->result.row_count : 0;
    };
    Json ask = {{"messages", Json::array({{{"role", "user"}, {"content", "everyone"}}})}, {"schema", kFolderSchema}};
    std::string answer = ok("generate_sql", ask);
    EXPECT_THAT(answer, HasSubstr("SELECT * FROM employees LIMIT 10;"));
    // The table holds only three rows, so the limit of 10 cuts nothing off.
    EXPECT_EQ(run(answer), 3u);

    // Without employees in the schema the stub's usual query no longer fits, which forces the
    // fallback answer.
    const std::string without = R"({"tables":[{"name":"big","columns":[{"name":"id","data_type":"BIGINT"}]}],"engine_kind":"local_filesystem"})";
    ask["schema"] = without;
    // Clears the waiting time left from the first answer, so that the sum below belongs to the
    // second one alone.
    slept_ms_ = 0;
    answer = ok("generate_sql", ask);
    EXPECT_EQ(slept_ms_, 2000);  // two stub answers of one second each
    EXPECT_THAT(answer, StartsWith("I could not produce a fully validated model response"));
    // The fallback text must still contain a SQL block that runs on the folder and returns rows.
    EXPECT_GT(run(answer), 0u);
    EXPECT_EQ(model().request_count(), 0u);
}

}  // namespace
}  // namespace varnoth::testing
