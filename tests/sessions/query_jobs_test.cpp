/*
 * Follows a query job from its submission through the runner to its final state, and checks what
 * is left in the job list, the audit row and the checkpoint rows. Submitting returns at once and
 * the query runs on another thread, so the tests use gates, the runner start hook and polling to
 * fix the order of events. A job is tied to the session epoch it was submitted under, and an
 * install before or during its run makes it fail as stale. Polling waits for the job's state and
 * not for its rows, so a test also waits for the expected number of checkpoints before it reads
 * them. Checkpoints are listed newest first, as event and status.
 */
#include "fake_engine.hpp"
#include "memory/query_job_store.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/secret_scrubbing_engine.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace varnoth {
namespace {

using testing::FakeEngine;
using testing::Gate;
using testing::SessionRuntime;
using Names = std::vector<std::string>;

class QueryJobs : public ::testing::Test {
protected:
    // The hook, the retention and the environment variable are not part of rt and would outlive
    // it, so they are reset here for the next test. This runs after the test body's locals are
    // gone, so a runner must be past a local gate before its test returns.
    void TearDown() override {
        set_runner_start_hook({});
        set_job_retention({});
        unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    }
    // Returns as soon as the job is registered; the query may not have started yet.
    std::string submit(const Json& args) { return rt.ok("submit_query_execution_job", args)["job_id"].get<std::string>(); }

    SessionRuntime rt;
};

TEST_F(QueryJobs, WithoutAnEngineTheJobFailsNotRetryable) {
    // Submitting succeeds even with no engine. The job is queued under epoch 0, and the missing
    // engine shows up only as the failure of the job.
    Json job = rt.ok("submit_query_execution_job", {{"sql", "select 1"}});
    EXPECT_EQ(job["status"], "queued");
    EXPECT_EQ(job["session_epoch"], 0);
    Json view = rt.poll(job["job_id"]);
    // The final state can be seen before its last row is written, so the count is awaited:
    // submitted, running, finished.
    rt.wait_for_checkpoints(job["job_id"], 3);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["error_info"]["code"], "engine_not_configured");
    EXPECT_EQ(view["error_info"]["retryable"], false);
    EXPECT_EQ(view["error"], "No engine configured. Please configure a directory first.");
    EXPECT_EQ(rt.checkpoints(job["job_id"]), (Names{"finished:failed", "status_transition:running", "submitted:queued"}));
}

TEST_F(QueryJobs, ACompletedJobKeepsItsResultAndItsRows) {
    Json tables = rt.ok("configure_local_stub_engine");
    EXPECT_EQ(tables, rt.ok("get_analytical_session")["tableNames"]);
    uint64_t epoch = rt.ok("get_analytical_session")["epoch"];
    EXPECT_EQ(epoch, 1u);
    // The odd white space is there for the audit preview checked below, which folds each run of it
    // into a single space.
    std::string id = submit({{"sql", "select  *\n from\tsales"}, {"clientSessionEpoch", epoch}});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(id.rfind("qjob_", 0), 0u);
    Json view = rt.poll(id);
    ASSERT_EQ(view["status"], "completed") << view.dump();
    rt.wait_for_checkpoints(id, 3);
    // The keys are compared in order, so this test also fails when a field of the view is moved,
    // added or renamed.
    std::vector<std::string> keys;
    for (const auto& [k, v] : view.items()) keys.push_back(k);
    EXPECT_EQ(keys, (Names{"job_id", "status", "result", "error", "error_info", "result_truncated", "truncation_reason",
                           "queue_wait_ms", "execution_ms", "total_duration_ms", "session_epoch"}));
    EXPECT_EQ(rt.ok("get_query_execution_result", {{"jobId", id}}), view);  // read again: the same

    Json job = rt.ok("get_query_execution_job", {{"jobId", id}});
    // The total also covers the time in the queue, so it can equal the execution time but never be
    // below it.
    EXPECT_GE(job["total_duration_ms"].get<int64_t>(), job["execution_ms"].get<int64_t>());
    auto audit = memory::get_query_job_audit(rt.kb(), id);
    ASSERT_TRUE(audit);
    EXPECT_EQ(audit->status, "completed");
    EXPECT_EQ(audit->sql_preview, "select * from sales");
    auto rows = rt.ok("list_query_job_checkpoints", {{"jobId", id}});
    ASSERT_EQ(rows.size(), 3u);
    // Row 0 is the newest, written when the job finished. Its details are JSON stored as a string,
    // hence the second parse, and their keys are in camel case, unlike those of the view.
    Json details = Json::parse(rows[0]["detail_json"].get<std::string>());
    std::vector<std::string> detail_keys;
    for (const auto& [k, v] : details.items()) detail_keys.push_back(k);
    EXPECT_EQ(detail_keys, (Names{"createdAtMs", "startedAtMs", "finishedAtMs", "queueWaitMs", "executionMs",
                                  "totalDurationMs", "error", "errorInfo", "resultTruncated", "truncationReason",
                                  "sessionEpoch"}));

    // An unknown job id is answered with null and not with an error, for reading as well as for
    // cancelling. Retrying such a job is an error.
    EXPECT_EQ(rt.ok("get_query_execution_result", {{"jobId", "qjob_0_0"}}), Json(nullptr));
    EXPECT_EQ(rt.ok("get_query_execution_job", {{"jobId", "nope"}}), Json(nullptr));
    EXPECT_EQ(rt.ok("cancel_query_execution_job", {{"jobId", "nope"}}), Json(nullptr));
}

TEST_F(QueryJobs, AStaleClientEpochIsRefusedAndNothingIsRegistered) {
    rt.ok("configure_local_stub_engine");
    EXPECT_EQ(rt.error("submit_query_execution_job", {{"sql", "select 1"}, {"clientSessionEpoch", 0}}),
              "Stale analytical session (client epoch 0, current 1). Reconnect or refresh the data source.");
    // The epoch is checked before anything is stored, so the refused submission leaves neither a
    // job in the list nor a checkpoint row.
    EXPECT_TRUE(rt.ok("list_query_execution_jobs").empty());
    auto conn = rt.kb().acquire();
    EXPECT_EQ(conn->query_int("SELECT count(*) FROM query_job_checkpoints"), 0);
}

TEST_F(QueryJobs, ASessionChangeWhileQueuedFailsTheJobWithoutCallingTheEngine) {
    auto engine = std::make_shared<FakeEngine>();
    install_engine(rt.app(), engine);
    Gate gate;
    // The hook holds the runner while the job is still queued, which leaves time to change the
    // session before the runner checks the epoch.
    set_runner_start_hook([&](const std::string&) { gate.wait(); });
    std::string id = submit({{"sql", "select 1"}});
    // It is the very same engine again, and the job still becomes stale: the epoch decides, not
    // the identity of the engine.
    install_engine(rt.app(), engine);  // a new epoch
    gate.open();
    Json view = rt.poll(id);
    rt.wait_for_checkpoints(id, 3);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["error_info"]["code"], "stale_session");
    EXPECT_EQ(view["error_info"]["retryable"], true);
    EXPECT_EQ(engine->queries.load(), 0);
    // A job found stale before its query ran ends with its own event, failed_stale_session, in
    // place of the usual finished.
    EXPECT_EQ(rt.checkpoints(id),
              (Names{"failed_stale_session:failed", "status_transition:running", "submitted:queued"}));
}

TEST_F(QueryJobs, AnInstallWhileTheQueryRunsFailsTheJobWithoutItsResult) {
    Gate running, finish;
    // The first gate tells the test that the query has begun, the second holds it there. The
    // install in between therefore falls after the check made before the run, and only a check
    // after the engine returns can catch it.
    auto slow = std::make_shared<FakeEngine>("fake", [&](std::string_view, const CancelToken&) {
        running.open();
        finish.wait();
        return QueryResult::make({"x"}, {{Json(5)}});
    });
    install_engine(rt.app(), slow);
    std::string id = submit({{"sql", "select 1"}, {"clientSessionEpoch", rt.ok("get_analytical_session")["epoch"]}});
    running.wait();
    install_engine(rt.app(), std::make_shared<FakeEngine>());
    finish.open();
    Json view = rt.poll(id);
    rt.wait_for_checkpoints(id, 3);
    EXPECT_EQ(view["status"], "failed");
    // The engine did return a row holding 5, but it came from a session that is no longer current,
    // so the result is dropped.
    EXPECT_EQ(view["result"], nullptr);
    EXPECT_EQ(view["error_info"], Json::parse(R"({"code":"stale_session","category":"session",
        "message":"Analytical session changed while the query ran; reconnect and resubmit.","retryable":true})"));
    EXPECT_EQ(view["error"], view["error_info"]["message"]);
    EXPECT_EQ(rt.checkpoints(id), (Names{"finished:failed", "status_transition:running", "submitted:queued"}));
}

// An install puts its engine in the slot before its schema listing moves the epoch on: SQL sent
// meanwhile with the epoch of the engine before it is refused, on neither engine.
TEST_F(QueryJobs, SqlSentWhileAnotherEngineListsItsSchemaRunsOnNeither) {
    auto before = std::make_shared<FakeEngine>();
    install_engine(rt.app(), before);
    const uint64_t epoch = rt.ok("get_analytical_session")["epoch"];
    Gate listing, listed;
    // The empty query function leaves queries at the fake's default; the third argument is called
    // when the install lists the schema, and it blocks there.
    auto next = std::make_shared<FakeEngine>("fake", FakeEngine::QueryFn{}, [&] {
        listing.open();
        listed.wait();
        return SchemaInfo{};
    });
    // The install blocks inside the schema listing, so it needs its own thread while the test goes
    // on.
    std::thread installing([&] { install_engine(rt.app(), next); });
    listing.wait();
    ASSERT_EQ(rt.ok("get_analytical_session")["epoch"], epoch) << "the listing holds the epoch back";

    // The submission is accepted because the epoch number still matches; the job then fails, as
    // the engine in the slot does not belong to that epoch yet.
    Json view = rt.poll(submit({{"sql", "select 1"}, {"clientSessionEpoch", epoch}}));
    EXPECT_EQ(view["error_info"]["code"], "stale_session") << view.dump();
    // Both numbers in the message are the same. The epoch has not moved, only the engine in the
    // slot has, so comparing epochs alone would let this SQL through.
    EXPECT_EQ(rt.error("execute_query", {{"sql", "select 1"}, {"clientSessionEpoch", epoch}}),
              "Stale analytical session (client epoch " + std::to_string(epoch) + ", current " +
                  std::to_string(epoch) + "). Reconnect or refresh the data source.");
    // The gate must be opened before the join, since the installing thread cannot end while its
    // listing waits.
    listed.open();
    installing.join();
    EXPECT_EQ(next->queries, 0);
    EXPECT_EQ(before->queries, 0);
}

TEST_F(QueryJobs, CancelWhileQueuedNeverRunsTheQuery) {
    auto engine = std::make_shared<FakeEngine>();
    install_engine(rt.app(), engine);
    Gate gate;
    set_runner_start_hook([&](const std::string&) { gate.wait(); });
    std::string id = submit({{"sql", "select 1"}});
    Json canceled = rt.ok("cancel_query_execution_job", {{"jobId", id}});
    // A queued job has no query to stop, so it goes straight to canceled. A running one first
    // reports cancel_requested.
    EXPECT_EQ(canceled["status"], "canceled");
    EXPECT_EQ(canceled["error"], nullptr);
    EXPECT_EQ(canceled["error_info"]["code"], "query_canceled");
    EXPECT_EQ(canceled["cancel_requested"], true);
    rt.wait_for_checkpoints(id, 2);  // the cancel's rows come before the runner's
    gate.open();
    // The hook refers to the local gate, so it is removed before the gate goes out of scope.
    set_runner_start_hook({});
    // The runner writes its transition and stops.
    rt.wait_for_checkpoints(id, 3);
    // The runner's transition row says canceled and not running: it found the job already final
    // and left the status alone.
    EXPECT_EQ(rt.checkpoints(id),
              (Names{"status_transition:canceled", "cancel_requested:canceled", "submitted:queued"}));
    EXPECT_EQ(engine->queries.load(), 0);
}

// A poll of a job that is not final waits for its end, and only its own: another job ending
// first does not cut the wait short, and a job still held when the wait is over is answered as
// it stands.
TEST_F(QueryJobs, APollWaitsForItsJobsEndUpToItsWait) {
    using std::chrono::milliseconds;
    install_engine(rt.app(), std::make_shared<FakeEngine>());
    std::mutex gates_mutex;
    std::map<std::string, Gate> gates;  // a runner may reach the hook before its submit returns
    // The lock covers only the lookup, and the wait happens on the returned reference. Waiting
    // under the lock would keep the other runner from reaching its own gate. References into a
    // std::map stay valid when other keys are inserted.
    auto gate = [&](const std::string& id) -> Gate& {
        std::lock_guard lock(gates_mutex);
        return gates[id];
    };
    set_runner_start_hook([&](const std::string& id) { gate(id).wait(); });
    const std::string first = submit({{"sql", "select 1"}});
    const std::string second = submit({{"sql", "select 2"}});

    auto start = std::chrono::steady_clock::now();
    // The job is held at its gate, so this poll uses up its 30 ms and answers with the status as
    // it stands, queued.
    auto held = poll_query_execution_job(rt.app(), first, milliseconds(30));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, "queued");
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));

    // The moment of the answer is taken on the waiting thread, so the time measured below does not
    // include anything the test thread does in between.
    auto waiting = std::async(std::launch::async, [&] {
        auto job = poll_query_execution_job(rt.app(), first, std::chrono::seconds(20));
        return std::make_pair(job ? job->status : "", std::chrono::steady_clock::now());
    });
    gate(second).open();
    EXPECT_EQ(rt.poll(second)["status"], "completed");
    // The second job has ended by now. A poll that answered on the end of any job would be ready
    // within these 50 ms.
    EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
    const auto opened = std::chrono::steady_clock::now();
    gate(first).open();
    auto [status, answered] = waiting.get();
    EXPECT_EQ(status, "completed");
    // An answer within 5 seconds of opening the gate, against a wait of 20, shows that the end of
    // the job woke the poll and not the end of its time.
    EXPECT_LT(answered - opened, std::chrono::seconds(5));

    // An id that belongs to no job gives an empty result, even with a long wait allowed.
    EXPECT_FALSE(poll_query_execution_job(rt.app(), "qjob_0_0", std::chrono::seconds(20)));
}

TEST_F(QueryJobs, CancelWhileRunningStopsTheQuery) {
    std::atomic<bool> started{false};
    // This query ends only through its cancel token, so the job can finish early only if the
    // request reaches the running engine.
    auto engine = std::make_shared<FakeEngine>("fake", [&](std::string_view, const CancelToken& cancel) {
        started = true;
        return testing::wait_until_cancelled(cancel);
    });
    install_engine(rt.app(), engine);
    std::string id = submit({{"sql", "select slow"}});
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = std::chrono::steady_clock::now();
    // The cancel does not wait for the query to stop. It answers with the intermediate state, and
    // the runner sets the final one.
    EXPECT_EQ(rt.ok("cancel_query_execution_job", {{"jobId", id}})["status"], "cancel_requested");
    Json view = rt.poll(id);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(view["status"], "canceled");
    EXPECT_EQ(view["error"], nullptr);
    EXPECT_EQ(view["result"], nullptr);
    EXPECT_EQ(view["error_info"]["message"], "Query canceled by user request.");
    // Four rows are expected: submission, running, cancel request and end. Their names are not
    // compared, as the last two come from different threads.
    rt.wait_for_checkpoints(id, 4);
    // The audit row ends at the final state whatever order the two writers finished in.
    EXPECT_EQ(memory::get_query_job_audit(rt.kb(), id)->status, "canceled");
}

TEST_F(QueryJobs, CancellingAFinishedJobOnlySetsItsFlag) {
    install_engine(rt.app(), std::make_shared<FakeEngine>());
    std::string id = submit({{"sql", "select 1"}});
    rt.poll(id);
    rt.wait_for_checkpoints(id, 3);
    Json once = rt.ok("cancel_query_execution_job", {{"jobId", id}});
    EXPECT_EQ(once["status"], "completed");
    EXPECT_EQ(once["cancel_requested"], true);
    // The cancel came too late to matter: status and result stay, here the single row [1] that the
    // fake engine returns by default.
    EXPECT_EQ(once["result"]["rows"], Json::parse("[[1]]"));
    rt.ok("cancel_query_execution_job", {{"jobId", id}});
    // Each cancel adds a row even when it changes nothing, so the three rows of the finished job
    // become five.
    rt.wait_for_checkpoints(id, 5);
    EXPECT_EQ(rt.checkpoints(id)[0], "cancel_requested:completed");
    EXPECT_EQ(rt.checkpoints(id)[1], "cancel_requested:completed");
}

TEST_F(QueryJobs, RetryMarksTheNewJobAndChecksTheEpoch) {
    Gate gate;
    auto engine = std::make_shared<FakeEngine>("fake", [&](std::string_view, const CancelToken&) -> QueryResult {
        // The gate holds the first job unfinished while it is retried, so a retry does not need
        // the original to have ended.
        gate.wait();
        throw Error("boom");
    });
    install_engine(rt.app(), engine);
    EXPECT_EQ(rt.error("retry_query_execution_job", {{"jobId", "qjob_1_1"}}),
              "Original job not found in active session; only in-session retries are supported right now.");
    std::string id = submit({{"sql", "select 1"}});
    EXPECT_EQ(rt.error("retry_query_execution_job", {{"jobId", id}, {"clientSessionEpoch", 7}}),
              "Stale analytical session (client epoch 7, current 1). Reconnect or refresh the data source.");
    // The answer to the retry does not show the marker yet; reading the job afterwards does. The
    // marker uses the truncation_reason field to link the new job to the old one.
    Json retried = rt.ok("retry_query_execution_job", {{"jobId", id}});
    EXPECT_EQ(retried["truncation_reason"], nullptr);
    EXPECT_EQ(rt.ok("get_query_execution_job", {{"jobId", retried["job_id"]}})["truncation_reason"], "retry_of:" + id);
    gate.open();
    Json view = rt.poll(retried["job_id"]);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["truncation_reason"], "retry_of:" + id);  // a failed job keeps the marker
    EXPECT_EQ(view["error_info"]["code"], "query_execution_failed");
    // The first job's thread may reach the gate only now: it must be done before the gate goes.
    EXPECT_EQ(rt.poll(id)["status"], "failed");
}

TEST_F(QueryJobs, AnOverLongErrorIsCutAndTheAuditRowStillEnds) {
    auto engine = std::make_shared<FakeEngine>("fake", [](std::string_view, const CancelToken&) -> QueryResult {
        // The message is far above the limit, 300000 characters against fewer than 70000 kept. The
        // cut must come early enough for the audit row and the last checkpoint to be written as
        // well.
        throw Error(std::string(300000, 'e'));
    });
    install_engine(rt.app(), engine);
    std::string id = submit({{"sql", "select 1"}});
    Json view = rt.poll(id);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_LT(view["error"].get<std::string>().size(), 70000u);
    rt.wait_for_checkpoints(id, 3);
    auto audit = memory::get_query_job_audit(rt.kb(), id);
    EXPECT_EQ(audit->status, "failed");
    EXPECT_EQ(rt.checkpoints(id)[0], "finished:failed");
}

TEST_F(QueryJobs, ListsAreClampedAndFinishedJobsAreEvicted) {
    install_engine(rt.app(), std::make_shared<FakeEngine>());
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(submit({{"sql", "select 1"}}));
    for (const auto& id : ids) {
        rt.poll(id);
        rt.wait_for_checkpoints(id, 3);
    }
    // A limit of 0 is raised to 1 and not read as "no jobs" or "no limit"; the negative limit for
    // checkpoints below is treated the same way. A limit of 1000 returns the three jobs that
    // exist.
    EXPECT_EQ(rt.ok("list_query_execution_jobs", {{"limit", 0}}).size(), 1u);
    EXPECT_EQ(rt.ok("list_query_execution_jobs", {{"limit", 1000}}).size(), 3u);
    auto listed = rt.ok("list_query_execution_jobs");
    // Newest first. Equal times are allowed, since jobs submitted in a quick loop can share a
    // millisecond.
    EXPECT_GE(listed[0]["created_at_ms"].get<int64_t>(), listed[2]["created_at_ms"].get<int64_t>());
    EXPECT_EQ(rt.ok("list_query_job_checkpoints", {{"jobId", ids[0]}, {"limit", -4}}).size(), 1u);

    // The first value is the greatest age in milliseconds, the second the number of finished jobs
    // kept. With 1, the three older jobs have to go, although none is near 60 seconds old.
    set_job_retention({60'000, 1});
    std::string kept = submit({{"sql", "select 1"}});
    rt.poll(kept);
    rt.wait_for_checkpoints(kept, 3);  // the runner evicts after its last rows
    // Eviction happens on the runner's thread after the rows are written, so the list is polled
    // for up to about a second (200 times 5 ms).
    for (int i = 0; i < 200 && rt.ok("list_query_execution_jobs").size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rt.ok("list_query_execution_jobs").size(), 1u);
    EXPECT_EQ(rt.ok("list_query_execution_jobs")[0]["job_id"], kept);  // the newest stays
    // The count is raised again so that only the age limit set below can remove the next job.
    set_job_retention({60'000, 100});
    std::string last = submit({{"sql", "select 1"}});
    rt.poll(last);
    rt.wait_for_checkpoints(last, 3);
    set_job_retention({0, 100});
    // Gives the finished job an age above 0 ms; without the pause it might be no older than the
    // limit allows.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    submit({{"sql", "select 1"}});  // evicts every finished job older than 0 ms
    // The job just submitted may or may not be listed at this point, so only the absence of the
    // finished one is checked.
    for (const auto& job : rt.ok("list_query_execution_jobs")) EXPECT_NE(job["job_id"], last);
}

// The preview folds white space and keeps 240 characters: the engine's secrets come out of the
// whole text first, or a secret holding a run of spaces, or one the cut splits, is stored in part.
TEST_F(QueryJobs, TheAuditPreviewHoldsNoPartOfTheEnginesSecret) {
    const std::string spaced = "horse  Battery\tstaple-9f3e";
    const std::string plain = "cutSecret4d2a7b";
    SecretValues hidden;
    hidden.add(spaced);
    hidden.add(plain);
    // The wrapper hides the secrets on the engine's side, and the preview has to take them out
    // too, before it folds and cuts the text.
    install_engine(rt.app(), with_secret_scrubbing(std::make_shared<FakeEngine>(), hidden));
    // With the 8 characters of "select '" before it, the filler ends at 233. A cut at 240 would
    // then keep "cutSecr", the first 7 characters of the second secret, which contains the
    // "cutSec" looked for.
    const std::string filler(225, ',');  // no white space, no token characters
    const struct {
        const char* what;
        std::string sql;
        std::string part;  // what must not be stored
    } cases[] = {
        {"white space inside the secret", "select '" + spaced + "'", "Battery"},
        {"the secret across the cut", "select '" + filler + plain + "'", "cutSec"},
        {"white space before the cut", "select '" + spaced + std::string(100, ' ') + filler + plain + "'", "Battery"},
    };
    for (const auto& c : cases) {
        std::string id = submit({{"sql", c.sql}});
        rt.poll(id);
        rt.wait_for_checkpoints(id, 3);
        const auto audit = memory::get_query_job_audit(rt.kb(), id);
        ASSERT_TRUE(audit) << c.what;
        EXPECT_EQ(audit->sql_preview.find(c.part), std::string::npos) << c.what << ": " << audit->sql_preview;
    }
}

TEST(QueryJobStore, TheAuditRowNeverMovesBack) {
    testing::TempDir dir;
    auto kb = KnowledgeBase::init(dir / "kb.db");
    memory::QueryJobAuditRow row;
    row.job_id = "qjob_1_1";
    row.sql_preview = "select 1";
    // The last two writes arrive after the final state, as when a cancel and a runner write in the
    // other order. An upsert that took the latest status would end at running.
    for (const char* status : {"queued", "running", "canceled", "cancel_requested", "running"}) {
        row.status = status;
        memory::upsert_query_job_audit(kb, row);
    }
    EXPECT_EQ(memory::get_query_job_audit(kb, "qjob_1_1")->status, "canceled");
}

TEST(QueryJobsWithoutKnowledgeBase, JobsRunAndOnlyTheCheckpointListFails) {
    // The argument false leaves the runtime without a knowledge base. Running and polling a job
    // must not depend on its audit or checkpoint rows being stored.
    SessionRuntime rt(false);
    install_engine(rt.app(), std::make_shared<FakeEngine>());
    std::string id = rt.ok("submit_query_execution_job", {{"sql", "select 1"}})["job_id"];
    EXPECT_EQ(rt.poll(id)["status"], "completed");
    // Checkpoints are read from the database, so this list has nothing to fall back on and reports
    // the error.
    EXPECT_EQ(rt.error("list_query_job_checkpoints", {{"jobId", id}}), "Database not initialized");
}

}  // namespace
}  // namespace varnoth
