// Reasoning traces, the reasoning loop and reasoned generation, through the dispatcher where the
// page would call them and directly for the loop's dry-run phase.
#include "memory/knowledge_base.hpp"
#include "memory/nl2sql_store.hpp"
#include "nl2sql/reasoning_loop.hpp"
#include "nl2sql_fixture.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace varnoth::testing {
namespace {

using ::testing::HasSubstr;

// Builds the smallest argument object for generate_sql_with_reasoning: one user message plus the
// employees schema. Tests add optional keys such as maxIterations, requestId or enableCritic to
// the returned object before the call.
Json ask(const std::string& question) {
    return {{"messages", Json::array({{{"role", "user"}, {"content", question}}})}, {"schema", kEmployeesSchema}};
}

// Reduces a trace view to its phase names in the order the trace returns them, so one vector
// comparison checks both how many rows were written and their sequence.
std::vector<std::string> phases(const Json& view) {
    std::vector<std::string> out;
    for (const Json& row : view["iterations"]) out.push_back(row["phase"]);
    return out;
}

class ReasoningTest : public Nl2SqlFixture {
protected:
    // Reads the trace back through the dispatcher rather than from the tables. An unknown id is a
    // successful call that yields null, so a test that indexes into the result needs an id that
    // exists.
    Json trace(const std::string& id) { return ok("get_reasoning_trace", {{"traceId", id}}); }
};

TEST_F(ReasoningTest, TraceStoreOrdersIterationsAndChecksSizes) {
    app();
    EXPECT_TRUE(trace("nope").is_null());
    memory::start_reasoning_trace(kb(), "t1", "r1", "q", "sig");
    EXPECT_EQ(trace("t1")["iterations"], Json::array());
    // The rows built here differ only in id, iteration number and SQL. They share trace t1 and one
    // phase, so ordering and size are the only things under test.
    auto row = [](std::string id, int64_t iteration, std::optional<std::string> sql = std::nullopt) {
        memory::ReasoningIterationRow r;
        r.iteration_id = std::move(id);
        r.trace_id = "t1";
        r.iteration = iteration;
        r.phase = "validator_failed";
        r.sql = std::move(sql);
        return r;
    };
    // Rows are inserted as 5, 3, 2 so that insertion order and iteration order disagree. A read
    // without sorting would give 5, 3, 2 instead of the expected 2, 3, 5.
    memory::append_reasoning_iteration(kb(), row("a", 5));
    memory::append_reasoning_iteration(kb(), row("b", 3));
    // 262144 bytes is exactly the limit and must be stored. Together with the 262145-byte row
    // below, this pins the limit as inclusive.
    memory::append_reasoning_iteration(kb(), row("c", 2, std::string(262144, 'x')));
    Json view = trace("t1");
    EXPECT_EQ(view["trace"]["iterations"], 5);  // the largest, not the last
    std::vector<int64_t> order;
    for (const Json& r : view["iterations"]) order.push_back(r["iteration"]);
    EXPECT_EQ(order, (std::vector<int64_t>{2, 3, 5}));
    // Starting a trace sets this outcome, and appending iterations leaves it alone, even when
    // their phase is a failure.
    EXPECT_EQ(view["trace"]["outcome"], "in_progress");
    EXPECT_EQ(ok("get_latest_reasoning_trace", {{"requestId", "r1"}})["trace"]["trace_id"], "t1");
    EXPECT_TRUE(ok("get_latest_reasoning_trace", {{"requestId", "r2"}}).is_null());

    // The message is compared as well as the throw, hence try/catch. ADD_FAILURE covers the path
    // where no exception arrives, which would otherwise pass silently.
    try {
        memory::append_reasoning_iteration(kb(), row("d", 1, std::string(262145, 'x')));
        ADD_FAILURE() << "an oversized SQL was stored";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "KB metadata contract violation: 'reasoning_iteration.sql' payload is 262145 bytes (limit 262144 bytes)");
    }
    // The rejected row "d" must leave nothing behind: the three accepted rows are still the whole
    // table.
    EXPECT_EQ(count("SELECT COUNT(*) FROM reasoning_trace_iteration"), 3);
}

TEST_F(ReasoningTest, FeedbackTakesOnlyExactRatings) {
    app();
    memory::start_reasoning_trace(kb(), "t1", "r1", "q", "sig");
    // The rating is matched byte for byte: a change of case, a leading space and a trailing space
    // are each refused, so callers must normalise before they send.
    for (const char* rating : {"UP", " up", "down "})
        EXPECT_EQ(error("record_reasoning_feedback", {{"traceId", "t1"}, {"rating", rating}}),
                  "rating must be 'up' or 'down'")
            << rating;
    EXPECT_TRUE(ok("record_reasoning_feedback", {{"traceId", "t1"}, {"rating", "down"}}).is_null());
    // A second rating for the same trace is accepted. The query after it still finds the earlier
    // "down" row, so feedback is appended rather than overwritten, and an omitted comment is
    // stored as NULL.
    EXPECT_TRUE(ok("record_reasoning_feedback", {{"traceId", "t1"}, {"rating", "up"}, {"comment", "fine"}}).is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM reasoning_trace_feedback WHERE comment IS NULL AND rating = 'down' "
                    "AND feedback_id LIKE 'fb_%'"),
              1);
}

TEST_F(ReasoningTest, CommandsNeedTheKnowledgeBase) {
    // Passing false starts the application without a knowledge base, the state in which the four
    // commands below must refuse.
    app(false);
    const std::string message = "Knowledge base not initialized";
    EXPECT_EQ(error("get_reasoning_trace", {{"traceId", "t"}}), message);
    EXPECT_EQ(error("get_latest_reasoning_trace", {{"requestId", "r"}}), message);
    EXPECT_EQ(error("record_reasoning_feedback", {{"traceId", "t"}, {"rating", "up"}}), message);
    EXPECT_EQ(error("generate_sql_with_reasoning", ask("q")), message);
    // Refusal has to come before generation starts: without a place to store the trace, no model
    // request may be spent.
    EXPECT_EQ(model().request_count(), 0u);
}

TEST_F(ReasoningTest, RepairableFailureAddsTheDirectiveAndTheRunSucceeds) {
    // Replies are scripted in the order the loop asks for them. The first names a column that the
    // employees schema lacks, so the validator rejects it, and the second is the repaired answer.
    reply(sql_reply("SELECT salary FROM employees"));
    reply(sql_reply("SELECT id FROM employees"));
    // The comma operator runs app() before state_ is read, so the counter is sampled after set-up
    // and before the run.
    const uint32_t calls_before = (app(), state_->session_call_count().get());
    Json outcome = ok("generate_sql_with_reasoning", ask("ids please"));
    EXPECT_EQ(outcome["status"], "success");
    EXPECT_EQ(outcome["final_sql"], "SELECT id FROM employees");
    EXPECT_EQ(outcome["iterations"], 2);
    // A success clears the repair class, although the first attempt had one. That earlier class
    // survives only in the iteration row checked below.
    EXPECT_TRUE(outcome["last_repair_class"].is_null());
    // sent(1) is the second request. The repair instruction must be its last message, with the
    // directive first and the validator's own hint after it.
    Json last = sent(1)["messages"].back();
    EXPECT_THAT(last["content"].get<std::string>(),
                HasSubstr("Use ONLY columns listed in the schema JSON for each table.\nValidator hint: Unknown column"));
    EXPECT_THAT(system_prompt(0), ::testing::StartsWith("You are an expert SQL generator."));

    Json view = trace(outcome["trace_id"]);
    EXPECT_EQ(phases(view), (std::vector<std::string>{"validator_failed", "success"}));
    EXPECT_EQ(view["iterations"][0]["repair_class"], "unknown_column_reference");
    EXPECT_EQ(view["trace"]["outcome"], "success");
    // No requestId was passed, so one is generated as 16 lower-case hex digits. The trace id has
    // the UUID version 4 layout: a fixed 4 opens the third group and 8, 9, a or b opens the
    // fourth.
    EXPECT_TRUE(std::regex_match(view["trace"]["request_id"].get<std::string>(), std::regex("[0-9a-f]{16}")));
    EXPECT_TRUE(std::regex_match(outcome["trace_id"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // No cap, cache or usage row applies to reasoned generation.
    EXPECT_EQ(state_->session_call_count().get(), calls_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM llm_usage_logs"), 0);
}

TEST_F(ReasoningTest, WritingSqlEndsTheRunAtOnce) {
    // Only one reply is scripted although five attempts are allowed. A write statement is terminal
    // rather than repairable, so the loop must stop after this request and leave the other four
    // unused.
    reply(sql_reply("DELETE FROM employees"));
    Json args = ask("clean up");
    args["maxIterations"] = 5;
    args["requestId"] = "given";
    Json outcome = ok("generate_sql_with_reasoning", args);
    EXPECT_EQ(outcome["status"], "terminal");
    EXPECT_EQ(outcome["last_repair_class"], "unsafe_write_query");
    EXPECT_TRUE(outcome["final_sql"].is_null());
    EXPECT_EQ(model().request_count(), 1u);
    EXPECT_EQ(ok("get_latest_reasoning_trace", {{"requestId", "given"}})["trace"]["outcome"], "terminal");
}

TEST_F(ReasoningTest, IterationLimitDefaultsToThreeAndIsClamped) {
    struct Case {
        // Null stands for leaving maxIterations out of the call, not for sending a null value.
        Json limit;
        size_t attempts;
    };
    // An absent limit gives 3 attempts, 0 is raised to 1, and 10 is lowered to 5.
    for (const Case& c : {Case{nullptr, 3}, Case{0, 1}, Case{10, 5}}) {
        // The fake model counts requests across all cases, so each case measures the difference
        // from its own start.
        const size_t before = model().request_count();
        for (size_t i = 0; i < c.attempts; ++i) model().script_chat({500, "{}"});
        Json args = ask("q");
        if (!c.limit.is_null()) args["maxIterations"] = c.limit;
        Json outcome = ok("generate_sql_with_reasoning", args);
        EXPECT_EQ(outcome["status"], "exhausted");
        // A provider failure spends an attempt like a rejected query does. With limit 10, five
        // failing requests give iterations 5 and five generate_error rows.
        EXPECT_EQ(outcome["iterations"], c.attempts);
        EXPECT_EQ(outcome["last_repair_class"], "unclassified");
        EXPECT_EQ(outcome["last_error"], "Ollama API Error: 500 Internal Server Error");
        EXPECT_EQ(model().request_count() - before, c.attempts) << c.limit;
        EXPECT_EQ(phases(trace(outcome["trace_id"])), std::vector<std::string>(c.attempts, "generate_error"));
    }
}

TEST_F(ReasoningTest, CriticVerdictsDecideAcceptance) {
    const std::string good = sql_reply("SELECT id FROM employees");
    struct Case {
        const char* label;
        // The fake hands these out in sequence, so they must alternate exactly as the loop calls:
        // a generation, then its review. A missing or extra entry would shift the roles of the
        // later ones.
        std::vector<LlmProviderFake::Reply> replies;  // generator, critic, ...
        std::vector<std::string> phases;
        Json verdict;  // of the success row: "pass" only for a review that was read and passed
    };
    auto ok_reply = [&](const std::string& text) { return LlmProviderFake::Reply{200, model().chat_reply(text)}; };
    // A readable verdict other than a pass causes a new attempt, so "revise then PASS" needs four
    // requests. An unreadable review does not block the SQL, even when its text says revise, as in
    // the upper-case fence case. A failing reviewer does not block it either: two requests leave
    // two rows, critic_error and success, for one generated query.
    const Case cases[] = {
        {"revise then PASS",
         {ok_reply(good), ok_reply(R"({"verdict":"revise","reasons":["wrong grain","no filter"]})"), ok_reply(good),
          ok_reply(R"({"verdict":"PASS"})")},
         {"critic_rejected", "success"}, "pass"},
        {"fenced Approve", {ok_reply(good), ok_reply("```json\n{\"verdict\":\"Approve\"}\n```")}, {"success"}, "pass"},
        {"unreadable prose", {ok_reply(good), ok_reply("looks fine to me")}, {"success"}, "not_checked"},
        {"upper-case fence tag is unreadable", {ok_reply(good), ok_reply("```JSON\n{\"verdict\":\"revise\"}\n```")},
         {"success"}, "not_checked"},
        {"failing reviewer", {ok_reply(good), {500, "{}"}}, {"critic_error", "success"}, "not_checked"},
    };
    for (const Case& c : cases) {
        const size_t before = model().request_count();
        for (const auto& r : c.replies) model().script_chat(r);
        Json args = ask("ids");
        args["enableCritic"] = true;
        Json outcome = ok("generate_sql_with_reasoning", args);
        EXPECT_EQ(outcome["status"], "success") << c.label;
        const Json view = trace(outcome["trace_id"]);
        EXPECT_EQ(phases(view), c.phases) << c.label;
        const Json& accepted = view["iterations"].back();
        EXPECT_EQ(accepted["critic_verdict"], c.verdict) << c.label;
        // An accepted row explains itself only when the review did not happen: "not_checked" comes
        // with a text in critic_reasons, while "pass" leaves it without one.
        EXPECT_EQ(accepted["critic_reasons"].is_string(), c.verdict != "pass") << c.label;
        EXPECT_EQ(model().request_count() - before, c.replies.size()) << c.label;
    }
    // Without a reviewer the accepted row claims no review at all.
    model().script_chat({200, model().chat_reply(good)});
    const Json plain = trace(ok("generate_sql_with_reasoning", ask("ids"))["trace_id"]);
    // Null means that no review was requested, which differs from "not_checked", where one was
    // requested but gave no readable verdict.
    EXPECT_TRUE(plain["iterations"].back()["critic_verdict"].is_null());
    // The revise directive carried the joined reasons; the critic saw the question and the SQL.
    EXPECT_THAT(sent(2)["messages"].back()["content"].get<std::string>(),
                HasSubstr("every reason listed below.\nValidator hint: wrong grain; no filter"));
    // sent() counts from the start of the test, so the first case owns requests 0 to 3: generate,
    // review, generate, review. Index 1 is therefore its first review and index 2 the generation
    // that followed the rejection.
    EXPECT_EQ(sent(1)["messages"][1]["content"],
              "Question:\nids\n\nSchema JSON:\n" + kEmployeesSchema +
                  "\n\nCandidate SQL:\n```sql\nSELECT id FROM employees\n```\n\nReturn the JSON verdict now.");
}

TEST_F(ReasoningTest, DryRunRejectionCostsOneAttempt) {
    app();
    int calls = 0;
    // Repairs accumulate, one for each failed attempt: the first call must see none and the second
    // must see one. Returning the same SQL twice shows that the changed result comes from the dry
    // run alone.
    GeneratorFn generator = [&](const std::string&, const std::vector<ChatMessage>& repairs) {
        EXPECT_EQ(repairs.size(), static_cast<size_t>(calls));
        ++calls;
        return LlmOutcome::success(sql_reply("SELECT id FROM employees"));
    };
    int dry_runs = 0;
    // A returned string is the engine's complaint and nullopt means acceptance. The post-increment
    // makes the first run fail and later ones pass.
    DryRunFn dry_run = [&](const std::string& sql, const std::string&) -> std::optional<std::string> {
        EXPECT_EQ(sql, "SELECT id FROM employees");
        return dry_runs++ == 0 ? std::optional<std::string>("Binder Error: no") : std::nullopt;
    };
    ReasoningRequest request{"q", kEmployeesSchema, "sig", "r", &kb(), 3, false};
    ReasoningOutcome outcome = run_reasoning_loop(request, generator, dry_run);
    EXPECT_EQ(outcome.status, ReasoningStatus::Success);
    EXPECT_EQ(outcome.iterations, 2u);
    Json view = trace(outcome.trace_id);
    EXPECT_EQ(phases(view), (std::vector<std::string>{"dry_run_failed", "success"}));
    EXPECT_EQ(view["iterations"][0]["repair_prompt"],
              "Engine dry-run rejected your SQL. Fix the issue reported by the engine and return a revised "
              "SELECT.\nValidator hint: Binder Error: no");

    // A question over the size limit writes nothing and fails the run.
    ReasoningRequest big{std::string(262145, 'q'), kEmployeesSchema, "sig", "r", &kb(), 3, false};
    EXPECT_THROW(run_reasoning_loop(big, generator), std::exception);
    // The single row belongs to the successful run above.
    EXPECT_EQ(count("SELECT COUNT(*) FROM reasoning_trace"), 1);
}

TEST(CriticVerdictTest, ReadsObjectsAndFencesOnly) {
    // Builds well-formed JSON with 1 + 1048576 zeros in an ignored key. Its verdict is a plain
    // pass, so nothing but its size can explain a rejection.
    std::string swollen = R"({"verdict":"pass","reasons":[],"pad":[0)";
    for (int i = 0; i < (1 << 20); ++i) swollen += ",0";
    swollen += "]}";
    struct Case {
        const char* reply;
        std::optional<std::string> verdict;
        bool pass;
    };
    // "reasons" may be absent but must be an array when present, and "verdict" is required. The
    // verdict is kept untrimmed, so " pass" is read successfully and still is not a pass. The last
    // entry borrows the buffer of swollen, which must stay alive and unchanged while the table is
    // used.
    const Case cases[] = {
        {R"(  {"verdict":"pass","reasons":[]} )", "pass", true},
        {"```json\n{\"verdict\":\"ok\"}\n```", "ok", true},
        {"Sure:\n```\n{\"verdict\":\"revise\",\"reasons\":[\"x\"]}\n```", "revise", false},
        {R"({"verdict":" pass"})", " pass", false},
        {R"({"verdict":"pass","reasons":"x"})", std::nullopt, false},
        {R"({"reasons":[]})", std::nullopt, false},
        {"no fence at all", std::nullopt, false},
        {swollen.c_str(), std::nullopt, false},  // more values than a model answer holds
    };
    for (const Case& c : cases) {
        auto verdict = CriticVerdict::from_response(c.reply);
        // The label is cut to 80 characters because the swollen reply runs to about two megabytes.
        ASSERT_EQ(verdict.has_value(), c.verdict.has_value()) << std::string(c.reply).substr(0, 80);
        if (verdict) {
            EXPECT_EQ(verdict->verdict, *c.verdict);
            EXPECT_EQ(verdict->is_pass(), c.pass) << c.reply;
        }
    }
    // Error codes are matched with their exact case, so one capital letter is enough to fall back
    // to Unclassified.
    EXPECT_EQ(repair_class_from_error_code(std::string("Unknown_table_reference")), RepairClass::Unclassified);
    // With an empty hint the directive stands alone, without the "Validator hint:" line.
    EXPECT_EQ(repair_directive(RepairClass::EmptySql, std::string()),
              "Your previous response contained no fenced ```sql block. Return exactly one executable SQL block.");
}

}  // namespace
}  // namespace varnoth::testing
