// How a run ends when a reviewer rejected a step, when a step waits behind a re-queued one, and
// when the app running a step stopped mid-step; and the run lock that another process finds.
#include "agent_fixture.hpp"
#include "agentic/run_locks.hpp"
#include "common/worker_pool.hpp"
#include "runs/run_lock.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnoth::testing {
namespace {

const std::string kRejected = "Step rejected by human reviewer";
const std::string kInterrupted = "Step interrupted before it finished: the app running it stopped";

class RunLifecycle : public AgentTest {
protected:
    // Another app on the same file: a handle of its own, as after a restart.
    void reopen() {
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
        runtime_->app->knowledge_base->set(kb_);
    }
    static Json decide(const std::string& id, std::int64_t index, bool approved) {
        if (approved) return ok("approve_agent_step", step_approval(id, index));
        return ok("approve_agent_step", {{"request", {{"run_id", id}, {"step_index", index}, {"approved", false}}}});
    }
    // The helper app running the run's next step against `model`; 0 when it did not start. With
    // "ask", `id` is the goal of a run the helper creates first.
    pid_t start_helper_step(const std::string& id, const LlmProviderFake& model, const char* mode = "step") {
        const std::string db = (dir_ / "knowledge.db").string(), url = model.base_url();
        const char* argv[] = {AGENT_HELPER, mode, db.c_str(), id.c_str(), kSchema.c_str(), url.c_str(), nullptr};
        pid_t child = 0;
        return ::posix_spawn(&child, AGENT_HELPER, nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? child : 0;
    }
    static void wait_for_model_calls(pid_t child, const LlmProviderFake& model, size_t calls) {
        for (int waited = 0; model.request_count() < calls; ++waited) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the helper ended before its model calls";
            ASSERT_LT(waited, 12000) << "no model calls from the helper within 60 s";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static long completions(const Json& view) {
        auto types = event_types(view);
        return std::count(types.begin(), types.end(), "run_completed");
    }
    // Steps that need neither an engine nor a model.
    static std::vector<Json> audit_steps(int n) { return std::vector<Json>(n, tool("audit.emit", {{"event_type", "x"}})); }
};

// A rejected step that nothing re-queued keeps the run failed, as a failed step does, whichever
// step it is and across a restart; a retry of it lets the run complete.
TEST_F(RunLifecycle, ARejectedStepKeepsTheRunFailedUntilItIsRequeued) {
    struct Case {
        const char* label;
        std::int64_t rejected;
        bool restart;
    };
    for (const Case& c : {Case{"middle step", 4, false}, Case{"last step, after a restart", 5, true}}) {
        SCOPED_TRACE(c.label);
        reply(director_plan(audit_steps(5)));
        const std::string id = create("q")["run_id"];
        for (std::int64_t i = 1; i < c.rejected; ++i) EXPECT_EQ(step(id)["steps"][i - 1]["status"], "completed");
        EXPECT_EQ(decide(id, c.rejected, false)["status"], "failed");
        if (c.restart) reopen();
        for (int call = 0; call < 2; ++call) {
            Json view = step(id);  // runs what is left, then nothing
            EXPECT_EQ(view["status"], "failed");
            EXPECT_EQ(view["last_error"], kRejected);
            EXPECT_EQ(view["steps"][c.rejected - 1]["status"], "rejected");
            EXPECT_EQ(view["steps"][4]["status"], c.rejected == 5 ? "rejected" : "completed");
            EXPECT_EQ(completions(view), 0);
        }
        ok("retry_agent_step", {{"request", {{"run_id", id}, {"step_index", c.rejected}}}});
        Json done = step(id);
        EXPECT_EQ(done["status"], "completed");
        EXPECT_EQ(done["last_error"], nullptr);
        EXPECT_EQ(completions(done), 1);
    }
}

// A step that failed and was then rejected reads as rejected on every later call, not once.
TEST_F(RunLifecycle, AFailedStepThenRejectedKeepsTheRejectionAsTheRunsError) {
    reply(director_plan({tool("audit.emit", {{"event_type", "x"}}), tool("execute_query"), tool("audit.emit", {{"event_type", "y"}})}));
    const std::string id = create("q")["run_id"];
    step(id);
    Json failed = step(id);  // nothing before it gave SQL to run
    ASSERT_EQ(failed["steps"][1]["status"], "failed");
    EXPECT_EQ(failed["last_error"], "Could not resolve SQL from prior agent steps");
    EXPECT_EQ(decide(id, 2, false)["last_error"], kRejected);
    for (int call = 0; call < 2; ++call) {
        Json view = step(id);  // runs the last step, then nothing
        EXPECT_EQ(view["status"], "failed");
        EXPECT_EQ(view["last_error"], kRejected);
    }
}

// A step re-queued before one that waits for a person does not end the run: it goes on to wait.
TEST_F(RunLifecycle, AWaitingStepIsNotSkippedWhenAnEarlierStepRunsAgain) {
    reply(director_plan({tool("catalog.list_datasets"), tool("audit.emit", {{"event_type", "x"}})}));
    const std::string id = create("q", true)["run_id"];
    EXPECT_EQ(step(id)["status"], "running");
    EXPECT_EQ(step(id)["status"], "waiting_approval");
    ok("edit_agent_step_plan", {{"request", {{"run_id", id}, {"step_index", 1}, {"reset_from_step", false}}}});
    Json rerun = step(id);
    EXPECT_EQ(rerun["steps"][0]["status"], "completed");
    EXPECT_EQ(rerun["status"], "running");
    EXPECT_EQ(completions(rerun), 0);
    EXPECT_EQ(step(id)["status"], "waiting_approval");
}

// A process killed in a step's model call holds the run until it ends, and leaves the step
// "running": the next call on the reopened knowledge base fails that step, runs nothing after
// it, and a retry runs it again. The other process is the helper, started afresh: a fork of this
// one would inherit whatever lock one of its threads held at that moment.
TEST_F(RunLifecycle, AStepCutOffByAKilledAppFailsAndARetryRunsItAgain) {
    // The helper's engine is not the one the run began on, so the cut step is one whose model call
    // needs no engine: a synthesis of an earlier run.
    reply(director_plan(audit_steps(1)));
    const std::string earlier = create("q")["run_id"];
    step(earlier);
    reply(director_plan({tool("director.synthesize", {{"child_run_ids", {earlier}}}), audit_steps(1)[0]}));
    const std::string id = create("Total amount")["run_id"];
    LlmProviderFake hanging(LlmProviderFake::Kind::Ollama);
    hanging.script_chat({.hang = true});
    const pid_t child = start_helper_step(id, hanging);
    ASSERT_GT(child, 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_model_calls(child, hanging, 1));
    EXPECT_FALSE(try_lock_agent_run(*kb_, id)) << "the other process's call holds the run";
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(try_lock_agent_run(*kb_, id)) << "the lock ends with its process";

    reopen();
    EXPECT_EQ(ok("get_agent_run", {{"runId", id}})["steps"][0]["status"], "running");
    Json view = step(id);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["last_error"], kInterrupted);
    EXPECT_EQ(view["steps"][0]["status"], "failed");
    EXPECT_EQ(view["steps"][0]["error_message"], kInterrupted);
    EXPECT_EQ(view["steps"][1]["status"], "pending");
    EXPECT_EQ(view["events"].back()["event_type"], "step_failed");
    EXPECT_EQ(completions(view), 0);

    ok("retry_agent_step", {{"request", {{"run_id", id}, {"step_index", 1}}}});
    reply("The earlier run emitted one audit event.");
    Json retried = step(id);
    EXPECT_EQ(retried["steps"][0]["status"], "completed");
    EXPECT_EQ(retried["status"], "running");
}

// The app killed while a parent's step drives a child leaves both "running": the next call on
// the parent fails the parent's step and the child with its step, as the child can never be
// driven again. The helper creates the parent, so that the child's step writes its SQL there.
TEST_F(RunLifecycle, AChildCutOffWithItsParentsStepFailsWithIt) {
    LlmProviderFake hanging(LlmProviderFake::Kind::Ollama);
    hanging.script_chat({200, hanging.chat_reply(Json{{"lane", "sql_bi"},
                                                      {"reasoning", "split"},
                                                      {"planned_tools", Json::array({tool("generate_sql")})},
                                                      {"spawn_subagents", true},
                                                      {"subagent_goals", {"count orders"}}}
                                                     .dump())});                           // the parent's plan
    hanging.script_chat({200, hanging.chat_reply(director_plan({tool("generate_sql")}))});  // the child's plan
    hanging.script_chat({.hang = true});                                                   // its first step
    const pid_t child = start_helper_step("orders overview", hanging, "ask");
    ASSERT_GT(child, 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_model_calls(child, hanging, 3));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    reopen();
    const std::string id =
        kb_->acquire()->query_text("SELECT run_id FROM agent_runs WHERE run_id NOT LIKE 'arun_child_%'").value_or("");
    ASSERT_FALSE(id.empty());
    const std::string child_id =
        kb_->acquire()->query_text("SELECT run_id FROM agent_runs WHERE run_id LIKE 'arun_child_%'").value_or("");
    ASSERT_FALSE(child_id.empty());
    EXPECT_EQ(ok("get_agent_run", {{"runId", child_id}})["steps"][0]["status"], "running");
    Json view = step(id);
    EXPECT_EQ(view["steps"][0]["status"], "failed");
    EXPECT_EQ(view["last_error"], kInterrupted);
    Json swept = ok("get_agent_run", {{"runId", child_id}});
    EXPECT_EQ(swept["status"], "failed");
    EXPECT_EQ(swept["last_error"], kInterrupted);
    EXPECT_EQ(swept["steps"][0]["status"], "failed");
    EXPECT_EQ(swept["steps"][0]["error_message"], kInterrupted);
    EXPECT_EQ(event_types(swept).back(), "step_failed");
}

// Every call that holds the run fails a step left "running", whatever it came to do, so such a
// step can be decided on or retried like any failed one.
TEST_F(RunLifecycle, EveryCallOnTheRunFailsAStepLeftRunning) {
    struct Case {
        const char* label;
        std::function<Json(const std::string&)> call;
        const char* cut_step_after;
        const char* run_after;
    };
    const std::vector<Case> cases = {
        {"execution", [](const std::string& id) { return step(id); }, "failed", "failed"},
        {"approval of that step", [](const std::string& id) { return decide(id, 2, true); }, "approved", "running"},
        {"rejection of that step", [](const std::string& id) { return decide(id, 2, false); }, "rejected", "failed"},
        {"retry of a later step",
         [](const std::string& id) { return ok("retry_agent_step", {{"request", {{"run_id", id}, {"step_index", 3}}}}); },
         "failed", "running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reply(director_plan(audit_steps(3)));
        const std::string id = create("q")["run_id"];
        step(id);
        {
            auto conn = kb_->acquire();
            conn->execute("UPDATE agent_steps SET status = 'running' WHERE run_id = ?1 AND step_index = 2", {id});
        }
        Json view = c.call(id);
        EXPECT_EQ(view["steps"][1]["status"], c.cut_step_after);
        EXPECT_EQ(view["status"], c.run_after);
        if (view["steps"][1]["status"] == "failed") {
            EXPECT_EQ(view["steps"][1]["error_message"], kInterrupted);
        }
        EXPECT_EQ(view["steps"][2]["status"], "pending");
    }
}

// The lock is one per top run beside the knowledge base: a second take of it, as another process
// makes, is refused while it is held, and a child run shares its top run's.
TEST_F(RunLifecycle, TheRunLockIsSharedByChildRunsAndKeptPerKnowledgeBase) {
    TempDir other_dir;
    KnowledgeBase other = KnowledgeBase::init(other_dir / "knowledge.db");
    {
        AgentRunLock held = lock_agent_run(*kb_, "arun_1");
        for (const char* id : {"arun_1", "arun_child_arun_1_17", "arun_child_arun_child_arun_1_17_18"})
            EXPECT_FALSE(try_lock_agent_run(*kb_, id)) << id;
        for (const char* id : {"arun_2", "arun_child_arun_2_17", "arun_child_arun_1_x", "arun_1_17"})
            EXPECT_TRUE(try_lock_agent_run(*kb_, id)) << id;
        EXPECT_TRUE(try_lock_agent_run(other, "arun_1"));
    }
    EXPECT_TRUE(try_lock_agent_run(*kb_, "arun_child_arun_1_17"));
}

// One knowledge base opened under another name, through a link to the file or to its folder,
// finds the same run locks: a second process opening it so must wait for a live step, not
// take it over.
TEST_F(RunLifecycle, AKnowledgeBaseOpenedThroughALinkSharesItsLocks) {
    TempDir links;
    std::filesystem::create_symlink(dir_ / "knowledge.db", links / "alias.db");
    std::filesystem::create_directory_symlink(dir_.path(), links / "folder");
    for (const auto& name : {links / "alias.db", links / "folder" / "knowledge.db"}) {
        SCOPED_TRACE(name.string());
        KnowledgeBase other = KnowledgeBase::init(name);
        {
            AgentRunLock held = lock_agent_run(*kb_, "arun_1");
            EXPECT_FALSE(try_lock_agent_run(other, "arun_1"));
        }
        EXPECT_TRUE(try_lock_agent_run(other, "arun_1"));
        auto run = runs::RunLock::try_take(*kb_, "pr_1");
        ASSERT_TRUE(run);
        EXPECT_FALSE(runs::RunLock::try_take(other, "pr_1"));
    }
}

// Calls queued on one run's lock, more than the pool has threads, leave the pool to the other
// commands while they wait; once the lock is free each of them is answered.
TEST_F(RunLifecycle, CallsWaitingForARunLeaveThePoolToOtherCommands) {
    reply(director_plan(audit_steps(2)));
    const std::string id = create("q")["run_id"];
    std::optional<AgentRunLock> held(lock_agent_run(*kb_, id));  // as a step's long model call holds it
    const size_t calls = runtime_pool().size() + 3;
    std::vector<std::future<Answer>> waiting;
    for (size_t i = 0; i < calls; ++i) {
        auto answer = std::make_shared<std::promise<Answer>>();
        waiting.push_back(answer->get_future());
        runtime_->dispatcher->invoke(
            "execute_agent_next_step",
            Payload{Json{{"request", {{"run_id", id}, {"schema_json", kSchema}}}}.dump()},
            [answer](bool ok, std::string body) { answer->set_value({ok, std::move(body)}); });
    }
    auto other = std::make_shared<std::promise<Answer>>();
    auto other_answer = other->get_future();
    runtime_->dispatcher->invoke("list_agent_runs", Payload{"{}"},
                                 [other](bool ok, std::string body) { other->set_value({ok, std::move(body)}); });
    const bool answered = other_answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    held.reset();
    EXPECT_TRUE(answered) << "the calls waiting for the run held every worker";
    for (auto& call : waiting) EXPECT_TRUE(call.get().ok);
    EXPECT_EQ(ok("get_agent_run", {{"runId", id}})["status"], "completed");
}

}  // namespace
}  // namespace varnoth::testing
