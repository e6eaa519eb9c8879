// The KPI baseline from stored rows, release gates and their rollback, benchmark recording and the
// suite's timing through a scripted run sequence.
#include "common/error.hpp"
#include "llm/llm_config.hpp"
#include "llm_runtime_fixture.hpp"
#include "memory/llm_usage_store.hpp"
#include "memory/phase0_store.hpp"
#include "outcomes/benchmark_suite.hpp"
#include "outcomes/release_gates.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace varnoth::testing {
namespace {

using memory::Phase0KpiReading;
using outcomes::build_release_gate_report;

// Fixture for the tests that need stored rows or live LLM settings. The helpers write rows through
// the same stores the product code uses and can then move them into the past, so the time windows
// can be tested without waiting.
class OutcomesTest : public LlmRuntimeFixture {
protected:
    // The row is logged with the current time and, when age is given, moved back by that SQLite
    // date modifier, such as "-15 day". last_insert_rowid() belongs to a connection, so the update
    // must run on the one that made the insert, with no other insert between.
    void usage(const std::string& operation, bool success, double cost, int64_t latency_ms, const char* age = nullptr) {
        memory::log_llm_usage(kb(), {"ollama", "llama3", operation, 10, 5, cost, success, latency_ms});
        if (age) kb().acquire()->execute("UPDATE llm_usage_logs SET created_at = datetime('now', ?1) WHERE id = last_insert_rowid()", {std::string(age)});
    }
    // Works like usage. Suite and scenario are the same for each row because the baseline picks
    // its benchmark rows by metric name.
    void bench(const std::string& metric, double value, const char* age = nullptr) {
        memory::record_phase0_benchmark(kb(), {"s", "c", metric, value, "ms", true});
        if (age) kb().acquire()->execute("UPDATE phase0_benchmarks SET created_at = datetime('now', ?1) WHERE id = last_insert_rowid()", {std::string(age)});
    }
    // Gives the raw text rather than parsed JSON, so a test can also search the file for something
    // that must not be in it. A file that cannot be opened reads as "".
    std::string settings_text() {
        std::ifstream in(settings_file());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(OutcomesTest, BaselineWindowsAndRates) {
    auto& d = dispatcher(true);
    // With no rows the baseline is all zeros and not an error. The release gates therefore need
    // the sample counts to tell "no data" from a real zero.
    EXPECT_EQ(call_ok(d, "get_phase0_kpi_baseline"),
              Json::parse(R"({"llm_cost_per_call_usd":0.0,"llm_success_rate":0.0,"llm_sql_validity_rate":0.0,)"
                          R"("llm_p95_latency_ms":0,"benchmark_dashboard_refresh_ms":0.0,"benchmark_end_to_end_ms":0.0})"));
    // Three of these four rows count. Cost is (0.01 + 0.03 + 0.02) / 3 = 0.02 and success is 2 of
    // 3. Two of the three are SQL generation and one of those succeeded, giving 0.5. The excluded
    // row costs 5.0 and took 99999 ms, so letting it in would visibly shift the results.
    usage("generate_sql", true, 0.01, 100);
    usage("nl2sql_GENERATE-SQL_v2", false, 0.03, 200);  // LIKE: case-blind, "_" matches any character
    usage("narrative_generate", true, 0.02, 300);
    usage("generate_sql", false, 5.0, 99999, "-15 day");  // outside the 14 days
    // The two rows inside the window average (100 + 200) / 2 = 150. The 900 lies a day outside,
    // and the huge value under another metric name must not leak into either average.
    bench("end_to_end_ms", 100);
    bench("end_to_end_ms", 200, "-20 day");  // inside the 30 days
    bench("end_to_end_ms", 900, "-31 day");
    bench("dashboard_refresh_ms", 50);
    bench("other", 1e9);
    Json b = call_ok(d, "get_phase0_kpi_baseline");
    EXPECT_DOUBLE_EQ(b["llm_cost_per_call_usd"].get<double>(), 0.02);
    EXPECT_DOUBLE_EQ(b["llm_success_rate"].get<double>(), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(b["llm_sql_validity_rate"].get<double>(), 0.5);
    EXPECT_EQ(b["llm_p95_latency_ms"], 300);
    EXPECT_DOUBLE_EQ(b["benchmark_end_to_end_ms"].get<double>(), 150.0);
    EXPECT_DOUBLE_EQ(b["benchmark_dashboard_refresh_ms"].get<double>(), 50.0);

    auto& no_kb = dispatcher(false);
    EXPECT_EQ(call_error(no_kb, "get_phase0_kpi_baseline"), "Knowledge base not initialized");
}

// Runs real drafting calls against the loopback model, so the usage rows come from the LLM layer
// itself and not from the usage helper.
TEST_F(OutcomesTest, RealModelCallsFeedTheBaselineAndGates) {
    // Every reading of the layer's clock moves it 7 s on: each call's latency is at least 7000 ms.
    LlmStateOptions o = options();
    // The time point is held by a shared pointer, so copies of the clock function advance one
    // common time instead of each starting again.
    auto ticks = std::make_shared<std::chrono::steady_clock::time_point>();
    o.clock = [ticks] { return *ticks += std::chrono::seconds(7); };
    auto state = std::make_shared<LlmState>(o);
    state->config().set(config_for("ollama", "llama3"));
    auto runtime = build_app_runtime(nullptr, state);
    runtime->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
    auto& d = *runtime->dispatcher;

    auto& model = fake(Kind::Ollama);
    // Replies are used in the order they are scripted: the first call succeeds, the second meets a
    // server error. That one failure in two calls is the 0.5 expected below.
    model.script_chat({200, model.chat_reply(R"({"casts":[]})")});
    model.script_chat({500, "down"});
    const Json wrangle = {{"intent", "x"}, {"context", {{"dataset_id", "d"}, {"columns", Json::array()}}}};
    call_ok(d, "draft_wrangle_patch_from_nl", wrangle);
    call_error(d, "draft_wrangle_patch_from_nl", wrangle);

    Json report = call_ok(d, "evaluate_release_gates");
    EXPECT_DOUBLE_EQ(report["baseline"]["llm_success_rate"].get<double>(), 0.5);
    EXPECT_GE(report["baseline"]["llm_p95_latency_ms"].get<int64_t>(), 7000);
    std::map<std::string, std::string> observed;
    // Joins the observed text and the verdict, so one comparison per gate covers both.
    for (const auto& e : report["evaluations"]) observed[e["gate"]] = e["observed"].get<std::string>() + (e["passed"] ? " pass" : " fail");
    EXPECT_EQ(observed["llm_success_rate"], "0.5000 fail");
    EXPECT_EQ(observed["llm_sql_validity_rate"], "no data fail");  // no SQL generation in the window
    // Only the ending is compared, because the exact latency depends on how often the layer reads
    // its clock. At 7000 ms or more it is over the 6000 ms target in either case.
    EXPECT_EQ(observed["llm_p95_latency_ms"].substr(observed["llm_p95_latency_ms"].size() - 4), "fail");
    EXPECT_EQ(observed["benchmark_end_to_end_ms"], "no data fail");
    EXPECT_EQ(report["passed"], false);
}

TEST_F(OutcomesTest, P95IsTheNearestRank) {
    // The latencies are 1 to n, so the value found equals its rank. The expected numbers agree
    // with floor(0.95 n) + 1: 20 rows give 20, 21 rows also give 20, and 40 rows give 39. With no
    // rows the result is 0.
    const std::pair<int, int64_t> cases[] = {{0, 0}, {1, 1}, {10, 10}, {20, 20}, {21, 20}, {40, 39}};
    for (const auto& [n, expected] : cases) {
        SCOPED_TRACE(n);
        kb().acquire()->execute("DELETE FROM llm_usage_logs");
        // Inserted from the largest down, so reading the rows in insertion order without sorting
        // would give a wrong answer.
        for (int i = n; i >= 1; --i) usage("x", true, 0, i);
        EXPECT_EQ(memory::read_phase0_kpi_baseline(kb()).baseline.llm_p95_latency_ms, expected);
    }
}

TEST_F(OutcomesTest, BenchmarksRecordedAndListed) {
    auto& d = dispatcher(true);
    // The first request leaves out success, sends a whole number as the value and adds an unknown
    // field. It is stored as 7.0 with success 1, and the extra field is ignored.
    call_ok(d, "record_phase0_benchmark",
            {{"request", {{"suite", "a"}, {"scenario", "b"}, {"metric_name", "m"}, {"metric_value", 7}, {"metric_unit", "ms"}, {"extra", 1}}}});
    call_ok(d, "record_phase0_benchmark",
            {{"request", {{"suite", "a"}, {"scenario", "b"}, {"metric_name", "m"}, {"metric_value", 1.5}, {"metric_unit", "ms"}, {"success", false}}}});
    Json rows = call_ok(d, "list_phase0_benchmarks");
    ASSERT_EQ(rows.size(), 2u);
    // Collected in a set because the order of the two rows is not under test. success is listed as
    // the integer 0 or 1, not as a boolean.
    std::set<std::string> seen;
    for (const auto& r : rows) {
        EXPECT_TRUE(r["metric_value"].is_number_float());
        EXPECT_TRUE(r["success"].is_number_integer());
        seen.insert(r["metric_value"].dump() + "/" + r["success"].dump());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"7.0/1", "1.5/0"}));
    // The limit is raised to at least 1, so zero and negative values still return one row. A limit
    // far above the number of rows returns those there are.
    EXPECT_EQ(call_ok(d, "list_phase0_benchmarks", {{"limit", 0}}).size(), 1u);
    EXPECT_EQ(call_ok(d, "list_phase0_benchmarks", {{"limit", -5}}).size(), 1u);
    EXPECT_EQ(call_ok(d, "list_phase0_benchmarks", {{"limit", 5000}}).size(), 2u);
    // A number sent as text, a null success and a numeric suite are all type errors. A null
    // success is not treated as left out, although leaving it out is allowed.
    for (const Json& bad : {Json{{"suite", "a"}, {"scenario", "b"}, {"metric_name", "m"}, {"metric_value", "7"}, {"metric_unit", "ms"}},
                            Json{{"suite", "a"}, {"scenario", "b"}, {"metric_name", "m"}, {"metric_value", 7}, {"metric_unit", "ms"}, {"success", nullptr}},
                            Json{{"suite", 1}, {"scenario", "b"}, {"metric_name", "m"}, {"metric_value", 7}, {"metric_unit", "ms"}}})
        EXPECT_NE(call_error(d, "record_phase0_benchmark", {{"request", bad}}).find("invalid type"), std::string::npos) << bad;
    // For metric_value, null and absent give the same message, unlike the null success above.
    for (const Json& missing : {Json{{"suite", "a"}, {"scenario", "b"}, {"metric_name", "m"}, {"metric_unit", "ms"}},
                                Json{{"suite", "a"}, {"scenario", "b"}, {"metric_name", "m"}, {"metric_value", nullptr}, {"metric_unit", "ms"}}})
        EXPECT_NE(call_error(d, "record_phase0_benchmark", {{"request", missing}}).find("missing field `metric_value`"),
                  std::string::npos) << missing;
    // Still the two rows from the start: none of the refused requests stored anything.
    EXPECT_EQ(call_ok(d, "list_phase0_benchmarks").size(), 2u);
}

TEST(ReleaseGates, VerdictsAndObservedTexts) {
    // Gives each window ten samples unless told otherwise, so a verdict depends on the values and
    // not on missing data.
    auto reading = [](memory::Phase0KpiBaseline b, memory::Phase0KpiSamples n = {10, 10, 10, 10}) {
        return Phase0KpiReading{b, n};
    };
    // Each value sits exactly on its target and all gates pass, so the bounds are inclusive in
    // both directions. The observed texts show the formats: six decimals for cost, four for rates,
    // none for latency and two for benchmarks.
    memory::Phase0KpiBaseline at_edges{0.02, 0.95, 0.92, 6000, 3000, 9000};
    auto report = build_release_gate_report(reading(at_edges));
    EXPECT_TRUE(report.passed);
    std::vector<std::string> observed;
    for (const auto& e : report.evaluations) observed.push_back(e.observed);
    EXPECT_EQ(observed, (std::vector<std::string>{"0.020000", "0.9500", "0.9200", "6000", "3000.00", "9000.00"}));

    // Values just past a bound, such as 0.9199 against 0.92 and 9000.01 against 9000, fail, while
    // cost and dashboard refresh stay inside. One failing gate is enough to make the whole report
    // fail.
    memory::Phase0KpiBaseline over{0.0125, 0.9, 0.9199, 6001, 2500, 9000.01};
    report = build_release_gate_report(reading(over));
    EXPECT_FALSE(report.passed);
    std::vector<std::pair<std::string, bool>> verdicts;
    for (const auto& e : report.evaluations) verdicts.push_back({e.observed, e.passed});
    EXPECT_EQ(verdicts, (std::vector<std::pair<std::string, bool>>{
                            {"0.012500", true}, {"0.9000", false}, {"0.9199", false}, {"6001", false}, {"2500.00", true}, {"9000.01", false}}));
    EXPECT_EQ(report.to_json()["evaluations"][3],
              Json::parse(R"({"gate":"llm_p95_latency_ms","target":"<= 6000","observed":"6001","passed":false})"));

    // No rows in a window: "no data", failed, and nothing to roll back.
    report = build_release_gate_report(reading({}, {0, 0, 0, 0}));
    EXPECT_FALSE(report.passed);
    for (const auto& e : report.evaluations) {
        EXPECT_EQ(e.observed, "no data");
        EXPECT_FALSE(e.passed);
    }
    // All the gates failed here, but a missing measurement is no reason to change settings, so the
    // action list is empty even with applying switched on.
    LlmConfig config;
    EXPECT_TRUE(outcomes::apply_rollback_actions(report, config, true).empty());
}

TEST(ReleaseGates, RollbackOrderAndInterplay) {
    // Starts from a baseline that passes each gate and spoils only those listed. The numbers 1 to
    // 6 follow the order of the report's evaluations.
    auto failing = [](std::vector<int> gates) {
        memory::Phase0KpiBaseline b{0.0, 1.0, 1.0, 0, 0, 0};
        for (int g : gates) {
            if (g == 1) b.llm_cost_per_call_usd = 1;
            if (g == 2) b.llm_success_rate = 0;
            if (g == 3) b.llm_sql_validity_rate = 0;
            if (g == 4) b.llm_p95_latency_ms = 7000;
            if (g == 5) b.benchmark_dashboard_refresh_ms = 4000;
            if (g == 6) b.benchmark_end_to_end_ms = 10000;
        }
        return build_release_gate_report({b, {10, 10, 10, 10}});
    };
    auto actions_text = [](const std::vector<outcomes::ReleaseGateRollbackAction>& actions) {
        std::vector<std::string> out;
        for (const auto& a : actions) out.push_back(a.gate + ":" + a.field + ":" + a.previous_value + "->" + a.next_value);
        return out;
    };
    LlmConfig config;
    config.per_query_max_tokens = 16000;
    config.per_session_max_calls = 100;
    // Both gates lower the token limit, and the second works from what the first left: 16000
    // becomes 12000 for cost, then 12000 becomes 10000 for latency. Handling the gates in another
    // order would change the recorded previous values.
    auto actions = outcomes::apply_rollback_actions(failing({1, 4}), config, true);
    EXPECT_EQ(actions_text(actions), (std::vector<std::string>{
                                         "llm_cost_per_call_usd:per_query_max_tokens:16000->12000",
                                         "llm_cost_per_call_usd:per_session_max_calls:100->80",
                                         "llm_p95_latency_ms:per_query_max_tokens:12000->10000",
                                         "llm_p95_latency_ms:context_reuse_max_messages:12->8"}));
    EXPECT_EQ(config.per_query_max_tokens, 10000u);

    // The cost gate fails but adds no action, because 11000 tokens and 50 calls are already below
    // the 12000 and 80 it would set; a rollback must not raise a limit.
    LlmConfig cached;
    cached.per_query_max_tokens = 11000;
    cached.per_session_max_calls = 50;
    // The SQL gate turns the prompt cache off and the dashboard gate turns it on again, so the
    // later gate wins. Its previous value is false although nothing is being applied, which shows
    // that the steps build on each other in a dry run too. The end-to-end gate adds nothing after
    // that.
    actions = outcomes::apply_rollback_actions(failing({1, 3, 5, 6}), cached, false);
    EXPECT_EQ(actions_text(actions), (std::vector<std::string>{
                                         "llm_sql_validity_rate:enable_prompt_cache:true->false",
                                         "benchmark_dashboard_refresh_ms:enable_prompt_cache:false->true",
                                         "benchmark_dashboard_refresh_ms:prompt_cache_ttl_seconds:300->600"}));
    EXPECT_FALSE(actions[0].applied);
    EXPECT_EQ(actions[0].to_json()["reason"], "SQL validity gate failed; disable prompt cache to avoid replaying low-quality outputs.");
    EXPECT_TRUE(cached.enable_prompt_cache);
}

TEST_F(OutcomesTest, EnforcementWritesTheFileBeforeTheLiveSettings) {
    auto& d = dispatcher(true);
    // One failed SQL call with no cost and a short latency. The benchmark gates fail as well, for
    // lack of data, but yield no action, so exactly two actions are expected.
    usage("generate_sql", false, 0.0, 10);  // success and SQL validity gates fail
    const LlmConfig before = state_->config().get();
    // Both switches must start on; otherwise the rollback would find nothing to change and the
    // checks below would prove nothing.
    ASSERT_TRUE(before.enable_context_reuse);
    ASSERT_TRUE(before.enable_prompt_cache);

    // A dry run reports the same actions with applied false and must leave both the live settings
    // and the disk alone. The settings file does not exist yet, so its absence afterwards proves
    // that nothing was written.
    Json dry = call_ok(d, "enforce_release_gates", {{"dryRun", true}});
    EXPECT_EQ(dry["dry_run"], true);
    EXPECT_EQ(dry["passed_before_enforcement"], false);
    ASSERT_EQ(dry["actions"].size(), 2u);
    EXPECT_EQ(dry["actions"][0], Json::parse(R"({"gate":"llm_success_rate","field":"enable_context_reuse","previous_value":"true",)"
                                             R"("next_value":"false","reason":"Success-rate gate failed; disable context reuse to avoid stale/cross-turn contamination.","applied":false})"));
    EXPECT_GT(dry["applied_at_ms"].get<int64_t>(), 0);
    EXPECT_TRUE(state_->config().get().enable_context_reuse);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    // Without the dryRun argument the actions are applied, to the live settings and to the file.
    Json applied = call_ok(d, "enforce_release_gates");
    EXPECT_EQ(applied["dry_run"], false);
    EXPECT_EQ(applied["actions"][1]["applied"], true);
    EXPECT_FALSE(state_->config().get().enable_context_reuse);
    EXPECT_FALSE(state_->config().get().enable_prompt_cache);
    const Json file = Json::parse(settings_text());
    EXPECT_EQ(file["enable_context_reuse"], false);
    EXPECT_EQ(file["enable_prompt_cache"], false);
    // The API key must not reach the settings file in this case; the next test covers the one
    // where it has to stay there.
    EXPECT_EQ(settings_text().find(key_), std::string::npos);
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner only.
    struct stat st {};
    ASSERT_EQ(::stat(settings_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same baseline again: nothing left to change.
    EXPECT_TRUE(call_ok(d, "enforce_release_gates")["actions"].empty());
}

TEST_F(OutcomesTest, EnforcementKeepsAKeyOnlyTheFileHolds) {
    // The keychain could not take the file's key at start: the file is where the key lives, and
    // rewriting it for a rollback must not drop it.
    keychain_ = std::make_shared<FailingKeychain>();
    {
        // The inner block closes the stream, so the text is on disk before make_state reads it.
        std::ofstream out(settings_file());
        out << R"({"provider":"openai","base_url":"","model":"gpt-4o","api_key":")" << key_ << R"("})";
    }
    auto state = make_state();
    // Confirms that the key was loaded from the file, without which the later checks would not
    // test that it is kept.
    ASSERT_EQ(state->config().get().api_key, key_);
    auto runtime = build_app_runtime(nullptr, state);
    runtime->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
    usage("generate_sql", false, 0.0, 10);
    EXPECT_FALSE(call_ok(*runtime->dispatcher, "enforce_release_gates")["actions"].empty());
    const Json file = Json::parse(settings_text());
    EXPECT_EQ(file["enable_context_reuse"], false);
    EXPECT_EQ(file["api_key"], key_);
    // A fresh state, as after a restart, must still find the key in the rewritten file.
    EXPECT_EQ(make_state()->config().get().api_key, key_);
}

TEST_F(OutcomesTest, EnforcementWithAnUnwritableFileChangesNothing) {
    LlmStateOptions o = options();
    // The parent directory does not exist, so writing the file must fail.
    o.settings_file = home_ / "no-such-dir" / ".varnoth_llm.json";
    auto state = std::make_shared<LlmState>(o);
    state->config().set(config_for("ollama", "llama3"));
    auto runtime = build_app_runtime(nullptr, state);
    runtime->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
    // A failed call that is not SQL generation, so the success-rate gate is the one with something
    // to roll back. Without an action there would be no write to fail.
    usage("x", false, 0.0, 10);
    const std::string error = call_error(*runtime->dispatcher, "enforce_release_gates");
    // Only the start is compared, because the rest names the path and the cause.
    EXPECT_EQ(error.rfind("LLM settings not changed: settings file ", 0), 0u) << error;
    // The live switch is still on. Changing it before the file would have left the running
    // settings and the stored ones apart after this error.
    EXPECT_TRUE(state->config().get().enable_context_reuse);

    // A settings file in the working directory (no home directory) is never written.
    o.settings_file = ".varnoth_llm.json";
    auto cwd_state = std::make_shared<LlmState>(o);
    cwd_state->config().set(config_for("ollama", "llama3"));
    auto cwd_runtime = build_app_runtime(nullptr, cwd_state);
    cwd_runtime->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
    // Uses the same knowledge base, so the failed call logged above still gives the gate something
    // to change. The refusal comes from the bare relative path, not from an empty action list.
    EXPECT_EQ(call_error(*cwd_runtime->dispatcher, "enforce_release_gates"),
              "LLM settings not changed: no home directory to keep the settings file in");
    EXPECT_TRUE(cwd_state->config().get().enable_context_reuse);
    EXPECT_FALSE(std::filesystem::exists(".varnoth_llm.json"));
}

// A run sequence scripted per goal: the statuses its step calls return, or a failing creation.
struct ScriptedRuns {
    // Indexed by goal, then by step. The last status repeats once a list runs out, so each goal
    // that is stepped needs at least one entry.
    std::vector<std::vector<std::string>> statuses;
    // Zero-based index of the goal whose creation throws; the default matches none.
    size_t fail_creation_at = SIZE_MAX;
    // Milliseconds on a made-up clock that moves only when a step is made, so the timings are
    // exact.
    int64_t now = 1000;
    // Both the record the tests compare and the script's only memory of progress: the goal and
    // step numbers are counted from it.
    std::vector<std::string> calls;

    // The functions hold a pointer to this object, so it must outlive them and must not be moved
    // while they are in use.
    outcomes::AgentRunOps ops() {
        return {[this](const std::string& goal, const std::string&) {
                    // Counts the earlier creations before adding its own entry, so the first goal
                    // gets 0 and run id r0. The entry is added before the throw, which leaves a
                    // failed creation visible in calls.
                    size_t goal_index = 0;
                    for (const auto& c : calls) goal_index += c.rfind("create", 0) == 0;
                    calls.push_back("create " + goal);
                    if (goal_index == fail_creation_at) throw Error("agent planner unavailable");
                    return Json{{"run_id", "r" + std::to_string(goal_index)}, {"status", "running"}};
                },
                [this](const std::string& run_id, const std::string&) {
                    // Takes the goal index back out of the run id: "r1" gives 1.
                    const size_t goal = std::stoul(run_id.substr(1));
                    // Earlier steps of this run are counted before the new one is logged, so the
                    // first step reads entry 0.
                    size_t done = 0;
                    for (const auto& c : calls) done += c == "step " + run_id;
                    calls.push_back("step " + run_id);
                    now += 100 * static_cast<int64_t>(goal + 1);  // goal n's steps take n x 100 ms each
                    const auto& seq = statuses[goal];
                    return Json{{"run_id", run_id}, {"status", done < seq.size() ? seq[done] : seq.back()}};
                }};
    }
};

TEST_F(OutcomesTest, SuiteTimesEachGoalFromItsOwnStart) {
    ScriptedRuns runs;
    runs.statuses = {{"running", "completed"}, {"waiting_approval"}, {"failed"}};
    // Goal 1 takes two steps of 100 ms, 200 in all. Goal 2 takes six of 200, making 1200, and goal
    // 3 one of 300. Timing from the start of the suite would instead give 1400 for the second
    // goal.
    auto rows = outcomes::run_analytics_benchmark_suite(kb(), runs.ops(), "{}", {"a", "b", "c"}, [&] { return runs.now; });
    // A run waiting for approval is stepped again until its six calls are used up, and is then
    // recorded as unsuccessful.
    size_t steps_of_waiting = 0;
    for (const auto& c : runs.calls) steps_of_waiting += c == "step r1";
    EXPECT_EQ(steps_of_waiting, 6u);
    // Keyed by scenario, so the order in which the rows are returned does not matter.
    std::map<std::string, std::pair<double, int64_t>> by_scenario;
    for (const auto& r : rows) by_scenario[r.scenario] = {r.metric_value, r.success};
    EXPECT_EQ(by_scenario["goal_1"], std::make_pair(200.0, int64_t{1}));
    EXPECT_EQ(by_scenario["goal_2"], std::make_pair(1200.0, int64_t{0}));  // ran out of calls waiting
    // A failed run still leaves a row with its time and success 0, and it did not need the
    // remaining calls.
    EXPECT_EQ(by_scenario["goal_3"], std::make_pair(300.0, int64_t{0}));
    for (const auto& r : rows) {
        EXPECT_EQ(r.suite, "phase0");
        EXPECT_EQ(r.metric_name, "end_to_end_ms");
        EXPECT_EQ(r.metric_unit, "ms");
    }

    // A failing creation ends the suite; the earlier goal's row stays.
    kb().acquire()->execute("DELETE FROM phase0_benchmarks");
    ScriptedRuns failing;
    failing.statuses = {{"completed"}, {"completed"}, {"completed"}};
    // The second creation throws. The call list then ends at "create b", so the error is not
    // swallowed and the third goal is not tried.
    failing.fail_creation_at = 1;
    EXPECT_THROW(outcomes::run_analytics_benchmark_suite(kb(), failing.ops(), "{}", {"a", "b", "c"}, [&] { return failing.now; }),
                 Error);
    EXPECT_EQ(failing.calls, (std::vector<std::string>{"create a", "step r0", "create b"}));
    // The row for goal a was stored when that goal finished, before b was started, and so it
    // outlives the error.
    EXPECT_EQ(memory::list_phase0_benchmarks(kb(), std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace varnoth::testing
