// The scheduler tick and the cron reduction behind it; ticks racing from threads and processes.
#include "run_fixture.hpp"
#include "runs/cron_interval.hpp"
#include "runs/scheduler_tick.hpp"
#include "support/shell_quoted.hpp"

#include <cstdio>
#include <thread>

namespace varnoth::testing {
namespace {

TEST(CronInterval, TypicalTextsAndEdges) {
    struct Case {
        const char* cron;
        // 60 is also the answer for text that cannot be read: too few fields, a step that is no
        // number, or one just past the int64 range. Zero is matched as text, so "00 * * * *" gives
        // 60 through the fallback. Tabs and the Unicode spaces in the last case count as blanks,
        // and a sixth field is ignored.
        std::int64_t minutes;
    } cases[] = {{"*/15 * * * *", 15},     {"*/1 * * * *", 1},       {"*/0 * * * *", 1},
                 {"*/-5 * * * *", 1},      {"*/x * * * *", 60},      {"*/15 9-17 * * 1-5", 15},
                 {"15 * * * *", 60},       {"0,30 * * * *", 60},     {"0 */6 * * *", 360},
                 {"0 */6 1 * *", 360},     {"0 */0 * * *", 0},       {"0 3 * * *", 1440},
                 {"0 * * * *", 60},        {"0 * * * 1", 10080},     {"0 0 * * 1", 10080},
                 {"0 9 * * 1-5", 10080},   {"0 0 1 * *", 60},        {"0 0 * 1 *", 60},
                 {"* * * *", 60},          {"", 60},                 {"   ", 60},
                 {"0 */2 * * * extra", 120}, {"0\t*/2\t*  *\t*", 120}, {"*/+5 * * * *", 5},
                 {"*/05 * * * *", 5},      {"*/ * * * *", 60},       {"**/5 * * * *", 60},
                 {"*/9223372036854775808 * * * *", 60}, {"00 * * * *", 60}, {"* * * * *", 60},
                 {"\u00a00 */6 * * *\u3000", 360}};
    for (const auto& c : cases) EXPECT_EQ(runs::cron_to_interval_minutes(c.cron), c.minutes) << c.cron;
}

class Scheduler : public RunTest {
protected:
    Json tick(const Json& entries) { return ok("tick_pipeline_scheduler", {{"schedulesJson", entries.dump()}}); }
    // Moves a run into the past through SQLite's date modifier: 600 becomes "-600 seconds",
    // counted from the database's own clock.
    void created_at(const std::string& run_id, std::int64_t seconds_ago) {
        kb_->acquire()->execute("UPDATE pipeline_runs SET created_at = datetime('now', ?2) WHERE run_id = ?1",
                                {run_id, "-" + std::to_string(seconds_ago) + " seconds"});
    }
    std::int64_t runs_of(const std::string& pipeline) {
        return count("SELECT COUNT(*) FROM pipeline_runs WHERE pipeline_id = '" + pipeline + "'");
    }
};

// An entry may be an object or a positional pair such as ["p0","x"]. Entries are read in order and
// the first bad one decides the error: in the fifth case the first entry's missing cron hides the
// second entry's duplicate.
TEST_F(Scheduler, ReaderErrorsComeBeforeAnythingIsDone) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {{"nope", "expected ident at line 1 column 2"},
                 {R"([{"pipelineId":"p1"}])", "missing field `cron`"},
                 {R"([{"pipelineId":"p1","cron":"x","cron":"y"}])", "duplicate field `cron`"},
                 // Other repeated keys are ignored and do not hide a later repeat of a known one.
                 {R"([["p0","x"],{"x":1,"x":2,"pipelineId":"p1","cron":"x","pipelineId":"p2"}])",
                  "duplicate field `pipelineId`"},
                 {R"([{"pipelineId":"p1"},{"pipelineId":"p2","cron":"x","cron":"y"}])", "missing field `cron`"},
                 {R"([5])", "invalid type: integer `5`, expected struct ScheduleEntry"},
                 {R"({"a":1})", "invalid type: map, expected a sequence"}};
    for (const auto& c : cases)
        EXPECT_EQ(error("tick_pipeline_scheduler", {{"schedulesJson", c.text}}), c.error) << c.text;
    // An empty list needs no knowledge base.
    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(ok("tick_pipeline_scheduler", {{"schedulesJson", "[]"}}), Json::array());
    // This entry reads well, so the missing knowledge base is what stops it.
    EXPECT_EQ(error("tick_pipeline_scheduler", {{"schedulesJson", R"([["p1","* * * * *"]])"}}),
              "Database not initialized");
}

TEST_F(Scheduler, DueMeansNothingInFlightAndNoSuccessInTheWindow) {
    // Each pipeline names its own target dataset. With a shared target they would also share a
    // lease key, and a conflict could keep one out for a reason other than the due rule.
    for (auto id : {"p_live", "p_recent", "p_edge", "p_old", "p_failed", "p_twice"})
        save(id, spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}}), {{"target_dataset_id", id}}));
    insert_run("r_live", "running", "{}", "p_live");
    insert_run("r_recent", "succeeded", "{}", "p_recent");
    created_at("r_recent", 600);
    insert_run("r_edge", "succeeded", "{}", "p_edge");
    created_at("r_edge", 3600);  // exactly the interval: still inside
    insert_run("r_old", "succeeded", "{}", "p_old");
    // One second past the 60 minutes of "0 * * * *", so this success no longer counts.
    created_at("r_old", 3601);
    // A failure just now does not hold the next start back, unlike the success in p_recent.
    insert_run("r_failed", "failed", "{}", "p_failed");

    // p_missing was never saved; it is left out of the answer and does not stop the entries after
    // it. The second p_twice entry finds the success of the first, because a local run ends before
    // its submission returns.
    const Json started = tick(Json::array({{{"pipelineId", "p_live"}, {"cron", "0 * * * *"}},
                                           {{"pipelineId", "p_recent"}, {"cron", "0 * * * *"}},
                                           {{"pipelineId", "p_edge"}, {"cron", "0 * * * *"}},
                                           {{"pipelineId", "p_old"}, {"cron", "0 * * * *"}},
                                           {{"pipelineId", "p_missing"}, {"cron", "0 * * * *"}},
                                           {{"pipelineId", "p_failed"}, {"cron", "0 * * * *"}},
                                           {{"pipelineId", "p_twice"}, {"cron", "0 * * * *"}},
                                           {{"pipelineId", "p_twice"}, {"cron", "0 * * * *"}}}));
    EXPECT_EQ(started, Json::parse(R"(["p_old","p_failed","p_twice"])"));
    EXPECT_EQ(runs_of("p_twice"), 1);
    // The one run is the row inserted above.
    EXPECT_EQ(runs_of("p_live"), 1);
}

TEST_F(Scheduler, RacingTicksStartOneRunPerDuePipeline) {
    save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", "select 1"}}})));
    const Json entries = Json::array({{{"pipelineId", "p1"}, {"cron", "*/5 * * * *"}}});
    std::vector<std::thread> threads;
    // A tick that loses the race may see the winner's run in flight or already succeeded within
    // five minutes. Both make the pipeline not due, so the count holds for any interleaving.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { tick(entries); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs_of("p1"), 1);

    // Two processes on the same knowledge base.
    save("p2", spec_of(Json::array({{{"id", "b"}, {"sql", "select 2"}}}), {{"target_dataset_id", "other"}}));
    // The text goes through a shell, so both paths are quoted, and the JSON sits in single quotes,
    // which it must not contain itself.
    const std::string command = shell_quoted(RUNS_HELPER) + " tick " +
                                shell_quoted((dir_ / "knowledge.db").string()) + " '[{\"pipelineId\":\"p2\",\"cron\":\"*/5 * * * *\"}]' 2>&1";
    FILE* first = ::popen(command.c_str(), "r");
    // Both processes are started before either is waited for; otherwise the ticks would simply run
    // one after the other.
    FILE* second = ::popen(command.c_str(), "r");
    ASSERT_TRUE(first && second);
    // The helper exits with 1 on an exception, so losing the race must not surface as an error.
    EXPECT_EQ(::pclose(first), 0);
    EXPECT_EQ(::pclose(second), 0);
    EXPECT_EQ(runs_of("p2"), 1);
}

}  // namespace
}  // namespace varnoth::testing
