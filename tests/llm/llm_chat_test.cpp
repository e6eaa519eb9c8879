/*
 * Sends chat calls through `run_llm_chat` to scripted fake providers and checks them from three
 * sides: the outcome returned, the requests the fake received, and the rows left in the knowledge
 * base. An `LlmState` carries the session call count and the table of calls in flight, while the
 * knowledge base carries the usage log and the prompt cache, so two calls in one test can affect
 * each other through either. The concurrency tests depend on order: they start a leader, wait
 * until it shows up in the in-flight table, and only then start the second call.
 */
#include "llm/llm_chat.hpp"
#include "llm/llm_chat_inflight.hpp"
#include "llm/routing.hpp"
#include "common/worker_pool.hpp"
#include "llm_fixture.hpp"
#include "memory/connection.hpp"

#include <future>
#include <thread>

namespace varnoth::testing {
namespace {

struct UsageRow {
    std::string model, operation;
    int64_t prompt_tokens, completion_tokens;
    bool success;
};

class ChatTest : public LlmFixture {
protected:
    // Sorted by id, so `back()` is the row of the latest call and `at(0)` that of the first.
    std::vector<UsageRow> usage() {
        auto conn = kb().acquire();
        auto rows = conn->query(
            "SELECT model, operation, prompt_tokens, completion_tokens, success FROM llm_usage_logs ORDER BY id");
        std::vector<UsageRow> out;
        while (rows.next())
            out.push_back({rows.text("model"), rows.text("operation"), rows.int64("prompt_tokens"),
                           rows.int64("completion_tokens"), rows.int64("success") == 1});
        return out;
    }
    // Reads the model from the request body, so it suits providers that send it there; the tests
    // use it for OpenAI.
    std::vector<std::string> models_sent(Kind kind) {
        std::vector<std::string> out;
        for (const auto& r : fake(kind).requests()) out.push_back(Json::parse(r.body)["model"].get<std::string>());
        return out;
    }
    // Leaves `created_at` to the column's default, which makes the row count towards today's
    // spending.
    void seed_cost_today(double usd) {
        kb().acquire()->execute(
            "INSERT INTO llm_usage_logs (provider, model, operation, total_cost_usd) VALUES ('openai', 'x', 'seed', ?1)",
            {usd});
    }
    // The request is taken by value, so calls on several threads each work on their own copy.
    // `with_kb = false` passes a null knowledge base, which leaves no place for a cache or a usage
    // log.
    LlmOutcome chat(LlmState& state, const LlmConfig& config, LlmChatRequest request, bool with_kb = true) {
        return run_llm_chat(state, config, with_kb ? &kb() : nullptr, request);
    }

    // The last three values are the token limit, the attempt number and JSON mode. Operation,
    // attempt and mode are such that the answer may be cached, which the cache tests rely on;
    // changing one here would change what they prove.
    const LlmChatRequest sql_question{"generate_sql", "You write SQL.", {{"user", "Top customers by revenue"}}, 8192, 0, false};
};

TEST_F(ChatTest, WalksTheChainUntilAModelAnswers) {
    auto state = make_state();
    LlmConfig config = config_for("openai", "gpt-4o");
    fake(Kind::OpenAi).script_chat({500, "overloaded"});
    fake(Kind::OpenAi).script_chat({429, "slow down"});
    fake(Kind::OpenAi).script_chat({200, fake(Kind::OpenAi).chat_reply("SELECT 1")});
    LlmOutcome out = chat(*state, config, sql_question);
    ASSERT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(*out.answer, "SELECT 1");
    // The configured model is not the first to be tried: the chain starts with the smaller one,
    // goes on to `gpt-4o` and ends with `gpt-3.5-turbo`.
    EXPECT_EQ(models_sent(Kind::OpenAi), (std::vector<std::string>{"gpt-4o-mini", "gpt-4o", "gpt-3.5-turbo"}));
    const uint32_t estimate = estimate_prompt_tokens(sql_question.system_prompt, sql_question.messages);
    auto rows = usage();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].model, "gpt-3.5-turbo");
    // One row stands for the whole walk. It names the model that answered but charges the prompt
    // three times, since the two failed attempts sent it as well.
    EXPECT_EQ(rows[0].prompt_tokens, 3 * estimate);
    EXPECT_EQ(rows[0].completion_tokens, 2);
    EXPECT_TRUE(rows[0].success);
}

TEST_F(ChatTest, AllModelsFailingGiveTheLastErrorAndChargeEveryAttempt) {
    auto state = make_state();
    // The provider's error text repeats the API key, so the expected message below also checks
    // that the key is masked on its way out.
    for (int status : {500, 502, 503}) fake(Kind::Gemini).script_chat({status, "err " + std::to_string(status) + " " + key_});
    LlmChatRequest request = sql_question;
    // A retry gets another chain of models than a first attempt, which is why the last model below
    // belongs to the standard tier.
    request.attempt = 1;
    LlmOutcome out = chat(*state, config_for("gemini", "gemini-2.0-flash"), request);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error, "Gemini API Error: err 503 ********");
    auto rows = usage();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].model, "gemini-1.5-flash");  // standard tier's last model
    EXPECT_EQ(rows[0].prompt_tokens, 3 * estimate_prompt_tokens(request.system_prompt, request.messages));
    EXPECT_EQ(rows[0].completion_tokens, 0);
    EXPECT_FALSE(rows[0].success);
    // Three requests went out, but the session counts calls, not attempts.
    EXPECT_EQ(state->session_call_count().get(), 1u);
}

TEST_F(ChatTest, PromptCacheAnswersIdenticalCallsWithoutARequest) {
    auto state = make_state();
    LlmConfig config = config_for("openai", "gpt-4o");
    ASSERT_TRUE(chat(*state, config, sql_question).ok());
    LlmChatRequest other_limit = sql_question;
    // The token limit is not part of what identifies a cached answer, so this call is still a hit.
    other_limit.max_tokens = 10;
    LlmOutcome hit = chat(*state, config, other_limit);
    ASSERT_TRUE(hit.ok());
    EXPECT_EQ(*hit.answer, "ok");
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 1u);
    // A hit costs nothing: the session count stays at 1, and the usage row is written with a
    // suffix on the operation and zero prompt tokens.
    EXPECT_EQ(state->session_call_count().get(), 1u);
    EXPECT_EQ(usage().back().operation, "generate_sql:prompt_cache_hit");
    EXPECT_EQ(usage().back().prompt_tokens, 0);

    struct Miss {
        const char* label;
        LlmChatRequest request;
        LlmConfig config;
    };
    // Each copy differs from the cached question in one respect, so a miss can be put down to that
    // one difference. The last changes a single letter from T to t.
    LlmChatRequest json = sql_question, retry = sql_question, uncached_op = sql_question, other_case = sql_question;
    json.json_mode = true;
    retry.attempt = 1;
    uncached_op.operation = "conversational_answer";
    other_case.messages[0].content = "top customers by revenue";
    LlmConfig cache_off = config;
    cache_off.enable_prompt_cache = false;
    for (const Miss& m : {Miss{"json flag", json, config}, Miss{"attempt 1", retry, config},
                          Miss{"operation not eligible", uncached_op, config}, Miss{"cache off", sql_question, cache_off},
                          Miss{"letter case", other_case, config}}) {
        // Counted anew for each row, since every miss adds a request of its own.
        const size_t before = fake(Kind::OpenAi).request_count();
        ASSERT_TRUE(chat(*state, m.config, m.request).ok()) << m.label;
        EXPECT_EQ(fake(Kind::OpenAi).request_count(), before + 1) << m.label;
    }
}

TEST_F(ChatTest, CacheLifeIsClamped) {
    auto state = make_state();
    // A lifetime is held between 30 seconds and a day: 0 is stored as 30, 100000 as 86400, and 600
    // stays as it is.
    for (auto [ttl, stored] : {std::pair<uint32_t, int64_t>{0, 30}, {100000, 86400}, {600, 600}}) {
        LlmConfig config = config_for("openai", "gpt-4o");
        config.prompt_cache_ttl_seconds = ttl;
        LlmChatRequest request = sql_question;
        // Makes each prompt different. With the same one, the second round would be answered from
        // the cache and store no new row to read.
        request.messages[0].content += std::to_string(ttl);
        ASSERT_TRUE(chat(*state, config, request).ok());
        EXPECT_EQ(kb().acquire()->query_int("SELECT ttl_seconds FROM llm_prompt_cache ORDER BY id DESC LIMIT 1"), stored);
    }
    // An expired row is not served.
    kb().acquire()->execute("UPDATE llm_prompt_cache SET created_at = datetime('now', '-1 hour')");
    // All rows are now an hour old, well over the 600 seconds of the last one. Asking that same
    // question again, with its "600" suffix, must therefore send a request.
    const size_t before = fake(Kind::OpenAi).request_count();
    LlmChatRequest request = sql_question;
    request.messages[0].content += "600";
    ASSERT_TRUE(chat(*state, config_for("openai", "gpt-4o"), request).ok());
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), before + 1);
}

TEST_F(ChatTest, ConcurrentIdenticalCallsShareOneRequest) {
    auto state = make_state();
    LlmConfig config = config_for("openai", "gpt-4o");
    // The answer is slow enough for the second call to join while the first is out on a loaded
    // machine, and well inside the fixture's 2 s chat time-out.
    fake(Kind::OpenAi).script_chat({200, fake(Kind::OpenAi).chat_reply("shared"), std::chrono::milliseconds(1000)});
    // The loop below waits until this call is registered as in flight. Started together, either
    // call might lead, and the scripted delay would no longer guarantee an overlap.
    auto leader = std::async(std::launch::async, [&] { return chat(*state, config, sql_question); });
    while (state->in_flight().get().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto waiter = std::async(std::launch::async, [&] { return chat(*state, config, sql_question); });
    EXPECT_EQ(*leader.get().answer, "shared");
    EXPECT_EQ(*waiter.get().answer, "shared");
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 1u);
    // Both calls count towards the session although they shared one request, unlike a hit in the
    // prompt cache, which is not counted.
    EXPECT_EQ(state->session_call_count().get(), 2u);
    EXPECT_TRUE(state->in_flight().get().empty());
    // Exactly one of the two is logged as merged; the leader keeps the plain operation name.
    int coalesced = 0;
    for (const auto& r : usage()) coalesced += r.operation == "generate_sql:inflight_coalesced";
    EXPECT_EQ(coalesced, 1);
    EXPECT_EQ(slept_ms_, 90);  // the leader's wait for late joiners
}

// In SQL the case of a literal matters: a question about 'Bob' must not be handed the answer to one
// about 'bob' because the two were in flight together.
TEST_F(ChatTest, ConcurrentCallsThatDifferInCaseAreNotMerged) {
    auto state = make_state();
    LlmConfig config = config_for("openai", "gpt-4o");
    // Only the first answer is scripted and slow. It keeps the leader in flight while the second
    // call arrives, and that one gets the fake's default answer.
    fake(Kind::OpenAi).script_chat({200, fake(Kind::OpenAi).chat_reply("first"), std::chrono::milliseconds(1000)});
    LlmChatRequest upper = sql_question;
    upper.messages[0].content = "Orders of customer 'Bob'";
    LlmChatRequest lower = sql_question;
    lower.messages[0].content = "Orders of customer 'bob'";
    auto leader = std::async(std::launch::async, [&] { return chat(*state, config, upper); });
    while (state->in_flight().get().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto other = std::async(std::launch::async, [&] { return chat(*state, config, lower); });
    ASSERT_TRUE(leader.get().ok());
    ASSERT_TRUE(other.get().ok());
    // Two requests alone would not show that the calls were kept apart in the log, so the rows are
    // checked as well.
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 2u);
    for (const auto& r : usage()) EXPECT_NE(r.operation, "generate_sql:inflight_coalesced");
}

TEST_F(ChatTest, AnAbandonedLeaderFreesItsWaiters) {
    std::promise<void> waiter_joined;
    // Shared, because the lambda that captures it is stored as the sleep function and must be
    // copyable, which a plain `std::future` is not.
    auto joined = waiter_joined.get_future().share();
    LlmStateOptions o = options();
    // Stands in for the leader's wait for late joiners. It holds the leader until the test has
    // launched the waiter, gives that one 100 ms more to join, and then throws before any request
    // is sent.
    o.sleep = [joined](std::chrono::milliseconds) {
        joined.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        throw std::runtime_error("leader task dropped");
    };
    LlmState state(o);
    LlmConfig config = config_for("openai", "gpt-4o");
    auto leader = std::async(std::launch::async, [&] { return chat(state, config, sql_question); });
    while (state.in_flight().get().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto waiter = std::async(std::launch::async, [&] { return chat(state, config, sql_question); });
    // Set once the second call is launched, which does not yet mean that it has joined; the 100 ms
    // in the sleep function cover the gap.
    waiter_joined.set_value();
    // Bounded, so that a waiter nobody wakes is reported as a failure here and `get()` is not
    // reached.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The waiter is told that the call was abandoned, while the leader gets the text of its own
    // exception. Both arrive as an outcome's error, not as a throw.
    EXPECT_EQ(waiter.get().error, "The model call was abandoned before it finished");
    EXPECT_EQ(leader.get().error, "leader task dropped");
    EXPECT_TRUE(state.in_flight().get().empty());
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 0u);
}

// A call merged onto one in flight gives its worker back while it waits: with the leader on one
// thread of two and the waiter on the other, a command posted after them still runs.
TEST_F(ChatTest, AMergedCallWaitsAside) {
    std::promise<void> other_ran;
    auto ran = other_ran.get_future().share();
    LlmStateOptions o = options();
    // Keeps the leader on its thread until the third job has run. The limit of 10 seconds turns a
    // waiter that holds its thread into a late result instead of a deadlock.
    o.sleep = [ran](std::chrono::milliseconds) { ran.wait_for(std::chrono::seconds(10)); };
    LlmState state(o);
    LlmConfig config = config_for("openai", "gpt-4o");
    // Declared before the pool, so they outlive its threads, which set them.
    std::promise<LlmOutcome> leader_done, waiter_done;
    {
        WorkerPool pool(2);
        pool.post([&] { leader_done.set_value(chat(state, config, sql_question)); });
        while (state.in_flight().get().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pool.post([&] { waiter_done.set_value(chat(state, config, sql_question)); });
        const auto posted = std::chrono::steady_clock::now();
        pool.post([&] { other_ran.set_value(); });
        ran.wait();
        // If the waiter kept the second thread, the third job could start only after the leader's
        // 10 seconds were over. The limit of 8 lies below that, with plenty of room for a slow
        // machine.
        EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::seconds(8)) << "the waiter held its thread";
    }
    EXPECT_TRUE(leader_done.get_future().get().ok());
    EXPECT_TRUE(waiter_done.get_future().get().ok());
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 1u);
}

TEST_F(ChatTest, PerQueryCapRefusesWithoutCountingOrSending) {
    auto state = make_state();
    LlmConfig config = config_for("ollama", "llama3");
    config.per_query_max_tokens = 100;  // acts as 512
    // The estimate is four characters to a token and the system prompt is empty, so 2048
    // characters make exactly 512 tokens, which is still admitted. One more character rounds up to
    // 513 and is refused.
    LlmChatRequest at_cap{"narrative_generate", "", {{"user", std::string(512 * 4, 'a')}}, 10, 0, false};
    EXPECT_TRUE(chat(*state, config, at_cap).ok());
    LlmChatRequest over = at_cap;
    over.messages[0].content += "b";
    EXPECT_EQ(chat(*state, config, over).error,
              "LLM budget limit exceeded: prompt estimated at 513 tokens, above per-query cap of 512");
    // Requests, session count and usage rows all stay at 1, the mark of the admitted call; the
    // refused one leaves no trace in any of them.
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 1u);
    EXPECT_EQ(state->session_call_count().get(), 1u);
    EXPECT_EQ(usage().size(), 1u);
}

TEST_F(ChatTest, SessionCapHardAndSoft) {
    auto state = make_state();
    LlmConfig config = config_for("ollama", "llama3");
    const LlmChatRequest hello{"narrative_generate", "", {{"user", "hi"}}, 10, 0, false};
    // The count goes up before it is compared. From 78 the next call is the 79th and stays silent,
    // and the one after is the 80th, where the warning starts at 80 of 100.
    state->session_call_count().set(78);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(chat(*state, config, hello, false).ok());  // 79th
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(chat(*state, config, hello, false).ok());  // 80th
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[varnoth][llm-budget] session usage warning: 80 / 100 calls\n");

    // At 100 of 100 the next call would be the 101st. The hard limit refuses it and leaves the
    // count at 100; without the limit it goes through, is counted and warns.
    state->session_call_count().set(100);
    config.enforce_budget_hard_limit = true;
    EXPECT_EQ(chat(*state, config, hello, false).error, "LLM hard limit reached: session call cap 100 exceeded");
    EXPECT_EQ(state->session_call_count().get(), 100u);
    config.enforce_budget_hard_limit = false;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(chat(*state, config, hello, false).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[varnoth][llm-budget] session usage warning: 101 / 100 calls\n");
    EXPECT_EQ(state->session_call_count().get(), 101u);
}

TEST_F(ChatTest, DailyBudgetRefusesAProjectedOverspend) {
    auto state = make_state();
    LlmConfig config = config_for("openai", "gpt-4o");
    config.daily_budget_usd = 1.0;
    config.enforce_budget_hard_limit = true;
    // An empty prompt on gpt-4o-mini is projected at 1024 answer tokens: $0.0006144.
    seed_cost_today(1.01 - 0.0006144);
    kb().acquire()->execute(  // 25 hours old: not today's
        "INSERT INTO llm_usage_logs (provider, model, operation, total_cost_usd, created_at) "
        "VALUES ('openai', 'x', 'seed', 50.0, datetime('now', '-25 hours'))");
    const LlmChatRequest empty{"generate_sql", "", {}, 10, 0, false};
    // The stored spending for today is $1.0093856, and the projected $0.0006144 brings it to
    // $1.0100. Without the projection the message would say $1.0094, and with the older row it
    // would be above $51.
    EXPECT_EQ(chat(*state, config, empty).error, "LLM hard limit reached: projected daily spend $1.0100 exceeds budget $1.0000");
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 0u);
    EXPECT_EQ(state->session_call_count().get(), 0u);

    // The same projection now ends in a warning and the call is sent.
    config.enforce_budget_hard_limit = false;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(chat(*state, config, empty).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[varnoth][llm-budget] daily spend warning: $1.0100 / $1.0000\n");

    // Exactly the budget is admitted (a local model costs nothing).
    LlmConfig local = config_for("ollama", "llama3");
    local.daily_budget_usd = 1.0;
    local.enforce_budget_hard_limit = true;
    // The call just made may have logged a cost of its own, so the table is cleared to bring
    // today's spending to exactly 1.0.
    kb().acquire()->execute("DELETE FROM llm_usage_logs");
    seed_cost_today(1.0);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(chat(*state, local, empty).ok());
    ::testing::internal::GetCapturedStderr();
}

// Spending that does not read is no spending: under the hard cap the call is refused and sends
// nothing; without it the call goes on with a warning.
TEST_F(ChatTest, ADailyBudgetThatCannotBeReadRefusesUnderTheHardCap) {
    auto state = make_state();
    LlmConfig config = config_for("openai", "gpt-4o");
    config.enforce_budget_hard_limit = true;
    // Renaming the table makes the query for today's spending fail while the rest of the knowledge
    // base still works.
    kb().acquire()->execute("ALTER TABLE llm_usage_logs RENAME TO llm_usage_logs_gone");
    const LlmChatRequest empty{"generate_sql", "", {}, 10, 0, false};
    const std::string refused = chat(*state, config, empty).error;
    // Only the start is fixed; the brackets hold the database's own error, which must at least
    // name the table.
    EXPECT_EQ(refused.rfind("LLM hard limit: today's spending could not be read (", 0), 0u) << refused;
    EXPECT_NE(refused.find("llm_usage_logs"), std::string::npos) << refused;
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 0u);
    EXPECT_EQ(state->session_call_count().get(), 0u);

    config.enforce_budget_hard_limit = false;
    ::testing::internal::CaptureStderr();
    // With the table gone the usage row cannot be stored either, and the call must still succeed.
    EXPECT_TRUE(chat(*state, config, empty).ok());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[varnoth][llm-budget] daily spend not checked: "),
              std::string::npos);
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 1u);
}

TEST_F(ChatTest, WithoutAKnowledgeBaseTheCallIsCountedButNothingIsStored) {
    auto state = make_state();
    LlmOutcome out = chat(*state, config_for("anthropic", "claude-3-opus-20240229"), sql_question, false);
    ASSERT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(state->session_call_count().get(), 1u);
    EXPECT_EQ(fake(Kind::Anthropic).request_count(), 1u);
    // The fixture has a knowledge base all the while; the call was just not given it, so the log
    // there must stay empty.
    EXPECT_EQ(kb().acquire()->query_int("SELECT COUNT(*) FROM llm_usage_logs"), 0);
}

TEST_F(ChatTest, NarrativeCallUsesItsOwnOperation) {
    auto state = make_state();
    ASSERT_TRUE(run_narrative_llm_call(*state, config_for("openai", "gpt-4o"), "Write.", {{"user", "data"}}, &kb()).ok());
    EXPECT_EQ(usage().at(0).operation, "narrative_generate");
    // For OpenAI, JSON mode shows as `response_format` in the body, and a narrative is plain text,
    // so the field must be absent.
    EXPECT_EQ(Json::parse(fake(Kind::OpenAi).requests().at(0).body).contains("response_format"), false);
}

}  // namespace
}  // namespace varnoth::testing
