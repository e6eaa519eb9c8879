// Run rows, log lines and the three list commands.
#include "memory/pipeline_run_store.hpp"
#include "runs/run_log.hpp"
#include "support/error_of.hpp"
#include "support/kb_command_test.hpp"

#include <thread>
#include <set>

namespace varnoth::testing {
namespace {

// Builds the row in memory only; the caller inserts it. Mode and status are fixed, so tests vary
// just the ids, the summary and the target, and leaving out the target keeps run_target_id null.
memory::PipelineRunRow new_run(const std::string& run_id, const std::string& pipeline_id, const std::string& summary,
                               std::optional<std::string> target = std::nullopt) {
    memory::PipelineRunRow run;
    run.run_id = run_id;
    run.pipeline_id = pipeline_id;
    run.mode = "execute";
    run.status = "queued";
    run.summary_json = summary;
    run.run_target_id = std::move(target);
    return run;
}

class RunStore : public KbCommandTest {
protected:
    // Inserts through the store, then overwrites created_at with plain SQL, so that ordering tests
    // work with known times instead of the moment of insertion.
    void add_run(const std::string& run_id, const std::string& pipeline_id, const std::string& created_at) {
        memory::insert_pipeline_run(*kb_, new_run(run_id, pipeline_id, "{}", "rt_x"));
        auto conn = kb_->acquire();
        conn->execute("UPDATE pipeline_runs SET created_at = ?1 WHERE run_id = ?2", {created_at, run_id});
    }
};

TEST_F(RunStore, LogLinesAreNumberedPerRunEvenWithoutARunRow) {
    // The append returns the seq it gave the line. No pipeline_runs row exists for pr_a or pr_b,
    // and pr_b starts again at 1 after pr_a has reached 3.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(memory::append_pipeline_run_log(*kb_, "pr_a", "info", "x"), i);
    EXPECT_EQ(memory::append_pipeline_run_log(*kb_, "pr_b", "warn", "y", R"({"k":1})"), 1);

    Json lines = ok("list_pipeline_run_logs", {{"runId", "pr_b"}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["seq"], 1);
    EXPECT_EQ(lines[0]["level"], "warn");
    EXPECT_EQ(lines[0]["detail_json"], R"({"k":1})");
    // Keys are gathered in iteration order and compared as a vector, so a reordered, extra or
    // missing key fails the test.
    std::vector<std::string> keys;
    for (auto it = lines[0].begin(); it != lines[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "run_id", "seq", "level", "message", "detail_json", "created_at"}));
}

TEST_F(RunStore, ConcurrentAppendersToOneRunGetContiguousSeqs) {
    std::vector<std::thread> writers;
    // Four threads append 50 lines each to the same run, 200 in all, so they compete for the next
    // seq.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) memory::append_pipeline_run_log(*kb_, "pr_c", "info", "line");
        });
    for (auto& w : writers) w.join();
    // The limit of 2000 is well above the 200 lines expected, so it cannot hide surplus ones.
    auto lines = memory::list_pipeline_run_logs(*kb_, "pr_c", 2000);
    ASSERT_EQ(lines.size(), 200u);
    // Line i must carry seq i + 1, so a gap, a duplicate or a list out of order shows up at the
    // first index it shifts.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].seq, static_cast<std::int64_t>(i + 1));
}

TEST_F(RunStore, OversizedLinesAndSummariesAreRefusedWithNothingStored) {
    // 262144 bytes (256 KiB) is the largest text accepted; the refusals below start one byte above
    // it.
    EXPECT_EQ(memory::append_pipeline_run_log(*kb_, "pr_d", "info", bytes(262144)), 1);
    // Both texts are too long here and the error names the message, so the message is checked
    // before the detail.
    EXPECT_EQ(error_of([&] { memory::append_pipeline_run_log(*kb_, "pr_d", "info", bytes(262145), bytes(300000)); }),
              size_error("pipeline_run_logs.message", 262145));
    EXPECT_EQ(error_of([&] { memory::append_pipeline_run_log(*kb_, "pr_d", "info", "m", bytes(262145)); }),
              size_error("pipeline_run_logs.detail_json", 262145));
    EXPECT_EQ(error_of([&] {
                  memory::insert_pipeline_run(*kb_, new_run("pr_e", "p", bytes(262145)));
              }),
              size_error("pipeline_runs.summary_json", 262145));
    // Only the line of exactly 262144 bytes remains: a refused append or insert leaves no partial
    // row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_logs"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_runs"), 0);
}

// The run paths' own lines quote engine errors and program output: one the store would refuse is
// kept with its texts cut to their first 32 KiB, so the reason a run failed is not lost.
TEST_F(RunStore, ARunLinePastTheLimitIsStoredWithItsTextsCut) {
    // 18 bytes of prefix and 300000 of filler put both the message and the detail JSON past the
    // 262144 limit.
    const std::string error = "Conversion Error: " + std::string(300000, 'x');
    runs::log_run_line(*kb_, "pr_f", "error", "Step s1: failed — " + error,
                       Json{{"step_id", "s1"}, {"error", error}}.dump());
    // Message and detail are measured separately: together they pass 262144 bytes, yet each fits,
    // so neither is cut.
    runs::log_run_line(*kb_, "pr_f", "info", bytes(262144), Json{{"fits", bytes(200000)}}.dump());
    const auto lines = memory::list_pipeline_run_logs(*kb_, "pr_f", 10);
    ASSERT_EQ(lines.size(), 2u);
    // The "Step s1" prefix counts towards the 32768 bytes, so the message holds slightly less of
    // the error than the detail does.
    EXPECT_EQ(lines[0].message.size(), 32u * 1024);
    EXPECT_TRUE(lines[0].message.starts_with("Step s1: failed — Conversion Error: xxx"));
    // The cut is made to the string values inside the detail, not to its serialised text, so it
    // still parses and the short step_id survives whole.
    const Json detail = Json::parse(lines[0].detail_json);
    EXPECT_EQ(detail["step_id"], "s1");
    EXPECT_EQ(detail["error"], error.substr(0, 32 * 1024));
    EXPECT_EQ(detail["truncated_for_size"], true);
    EXPECT_EQ(lines[1].message.size(), 262144u) << "a line that fits is kept whole";
    EXPECT_EQ(Json::parse(lines[1].detail_json)["fits"].get<std::string>().size(), 200000u);
}

TEST_F(RunStore, RunRowsSerialiseTenKeysWithNullsAndSummaryAsText) {
    memory::insert_pipeline_run(*kb_, new_run("pr_p_1", "p", R"({"phase":"x"})", "rt_local_stub"));
    Json runs = ok("list_pipeline_runs", {{"pipelineId", "p"}});
    ASSERT_EQ(runs.size(), 1u);
    const Json& run = runs[0];
    std::vector<std::string> keys;
    for (auto it = run.begin(); it != run.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"run_id", "pipeline_id", "mode", "status", "summary_json",
                                              "quarantine_partition", "created_at", "run_target_id",
                                              "external_job_id", "last_polled_at"}));
    // The summary comes back as the stored string, not as a nested object, so a reader has to
    // parse it.
    EXPECT_EQ(run["summary_json"], R"({"phase":"x"})");
    EXPECT_TRUE(run["quarantine_partition"].is_null());
    EXPECT_TRUE(run["external_job_id"].is_null());
    EXPECT_EQ(run["run_target_id"], "rt_local_stub");
    // An unknown run id gives an empty result rather than an error.
    EXPECT_FALSE(memory::get_pipeline_run(*kb_, "pr_missing"));
    EXPECT_EQ(ok("list_pipeline_runs", {{"pipelineId", " p"}}).size(), 0u);  // ids are not trimmed
}

TEST_F(RunStore, ListsAreNewestFirstAndClampTheirLimits) {
    // Insertion order differs from time order: r3 goes in last but falls between r1 and r2, so
    // sorting by insertion alone would fail. Its other pipeline also tests the filter.
    add_run("r1", "p", "2026-01-01 10:00:00");
    add_run("r2", "p", "2026-01-03 10:00:00");
    add_run("r3", "q", "2026-01-02 10:00:00");
    Json mine = ok("list_pipeline_runs", {{"pipelineId", "p"}});
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["run_id"], "r2");
    Json recent = ok("list_recent_pipeline_runs");
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0]["run_id"], "r2");
    EXPECT_EQ(recent[1]["run_id"], "r3");
    // Runs made in the same second: the one made last is the newest.
    add_run("r0", "p", "2026-01-03 10:00:00");
    // r0 ties with r2 on created_at, and its id sorts lower, so breaking the tie by descending
    // run_id would wrongly put r2 first.
    EXPECT_EQ(ok("list_pipeline_runs", {{"pipelineId", "p"}})[0]["run_id"], "r0");
    EXPECT_EQ(ok("list_recent_pipeline_runs")[0]["run_id"], "r0");

    // 2100 lines exceed the cap of 2000; with fewer, a capped answer could not be told from a
    // complete one.
    kb_->acquire()->execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
        "INSERT INTO pipeline_run_logs (run_id, seq, level, message) SELECT 'pr_l', i, 'info', 'm' FROM n");
    struct Case {
        Json limit;
        std::size_t lines;
    } cases[] = {{Json(), 500}, {0, 1}, {-4, 1}, {5000, 2000}, {7, 7}};
    // A null limit means the argument is left out, giving the default of 500. Zero and negatives
    // rise to 1, 5000 drops to 2000, and 7 passes unchanged.
    for (const auto& c : cases) {
        Json args = {{"runId", "pr_l"}};
        if (!c.limit.is_null()) args["limit"] = c.limit;
        EXPECT_EQ(ok("list_pipeline_run_logs", args).size(), c.lines) << c.limit;
    }
    // Four runs are stored by now, so a single row shows that zero is raised to 1 here too.
    EXPECT_EQ(ok("list_recent_pipeline_runs", {{"limit", 0}}).size(), 1u);
}

TEST_F(RunStore, ListCommandsWithoutAKnowledgeBase) {
    // Clearing the shared handle after set-up is enough, because the commands look it up when they
    // are called.
    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("list_recent_pipeline_runs"), "Database not initialized");
    EXPECT_EQ(error("list_pipeline_run_logs", {{"runId", "x"}}), "Database not initialized");
}

}  // namespace
}  // namespace varnoth::testing
