// Retry, edit, replay, rewind and compare: what each re-queues, what it keeps, and the event.
#include "agent_fixture.hpp"
#include "agentic/run_view.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "tool_dispatch/step_inputs.hpp"

namespace varnoth::testing {
namespace {

using PlanChanges = AgentTest;

// Creates runs from scripted planner replies, changes them through the plan commands, or by direct
// writes to the store where a state is quicker to set than to reach, and checks the steps and the
// event that come back. The sections of a test often share one run, so each starts from the state
// the one before it left. Replies are taken in the order they are queued, so each stands just
// before the call that uses it. Steps are numbered from 1 in the commands and from 0 in the
// answered arrays. The newest event is last in a view, which this helper relies on.
Json last_event(const Json& view) { return view["events"].back(); }

TEST_F(PlanChanges, RetryEditReplayAndRewind) {
    use_orders_folder();
    // This is no readable plan, so the run gets its steps without the planner. The second argument
    // of the create call below makes them wait for approval.
    reply("no plan");
    const std::string id = create("q", true)["run_id"];
    // Takes the fields by value and adds the run id, so each call below names just what it
    // changes.
    auto req = [&](Json extra) {
        extra["run_id"] = id;
        return Json{{"request", extra}};
    };
    ok("approve_agent_step", step_approval(id, 1));

    // An edited input revokes the approval, even without resetting later steps.
    Json edited = ok("edit_agent_step_plan", req({{"step_index", 1}, {"input_json", R"({"goal":"other"})"},
                                                  {"reset_from_step", false}}));
    EXPECT_FALSE(edited["steps"][0]["approved"].get<bool>());
    // The payload is compared as text, so the order of its keys counts too.
    EXPECT_EQ(last_event(edited)["payload_json"], R"({"title_updated":false,"input_updated":true,"reset_from_step":false})");
    // The revoked approval takes effect here: the step stops at the gate, where it would have run
    // before the edit.
    EXPECT_EQ(step(id)["status"], "waiting_approval");
    // Only the start of the message is pinned; the parser's own detail follows it.
    EXPECT_EQ(error("edit_agent_step_plan", req({{"step_index", 1}, {"input_json", "{"}})).rfind("Invalid plan input JSON: ", 0),
              0u);

    // Retry keeps the output and approval and counts the attempt.
    auto conn = kb_->acquire();
    // Sets a finished, approved step by hand, so that the retry has an output and an approval to
    // keep without a model or an engine call.
    conn->execute("UPDATE agent_steps SET status = 'completed', output_json = '{\"sql\":\"SELECT 1\"}', approved = 1 "
                  "WHERE run_id = ?1 AND step_index = 1", {id});
    Json retried = ok("retry_agent_step", req({{"step_index", 1}}));
    EXPECT_EQ(retried["steps"][0]["status"], "pending");
    EXPECT_EQ(retried["steps"][0]["retry_count"], 1);
    EXPECT_EQ(retried["steps"][0]["output_json"], R"({"sql":"SELECT 1"})");
    EXPECT_TRUE(retried["steps"][0]["approved"].get<bool>());
    // The run was left at "waiting_approval" by the step call above; the retry sets it going
    // again.
    EXPECT_EQ(retried["status"], "running");

    // Replay below the first step re-queues everything and revokes gated approvals.
    Json replayed = ok("replay_agent_from_step", req({{"step_index", -5}}));
    // Replay differs from retry here: the output that the retry kept is dropped.
    EXPECT_EQ(replayed["steps"][0]["output_json"], nullptr);
    EXPECT_FALSE(replayed["steps"][0]["approved"].get<bool>());
    // The index -5 was raised to 1, and the event records the step really used, not the one asked
    // for.
    EXPECT_EQ(last_event(replayed)["payload_json"], R"({"from_step":1,"lane":"sql_bi","goal":"q"})");

    const std::int64_t cp =
        ok("create_agent_checkpoint", req({{"name", "c"}, {"step_index", 0}}))["id"];
    // Forces the stored index to 0, whatever the create call made of it, so the rewind is tried
    // from before the first step.
    conn->execute("UPDATE agent_checkpoints SET step_index = 0");
    Json rewound = ok("rewind_agent_to_checkpoint", req({{"checkpoint_id", cp}}));
    // The event repeats the checkpoint's own index: it stays 0, where the replay's event showed 1.
    EXPECT_EQ(last_event(rewound)["payload_json"], R"({"checkpoint_id":)" + std::to_string(cp) +
                                                       R"(,"checkpoint_name":"c","step_index":0})");
    EXPECT_EQ(error("rewind_agent_to_checkpoint", req({{"checkpoint_id", 999}})), "Checkpoint not found: 999");

    // A retry on a missing run writes nothing.
    EXPECT_FALSE(error("retry_agent_step", {{"request", {{"run_id", "arun_x"}, {"step_index", 1}}}}).empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_events WHERE run_id = 'arun_x'"), 0);
}

// Without the reset the edited step alone runs again: its old output and error go, the later
// step keeps what it did, and an unchanged input keeps the approval.
// A step is approved as it was shown. What stands at its index changes: another caller edits its
// input, or a replan moves it down and puts another step there. Either is refused, unapproved.
TEST_F(PlanChanges, AStepIsApprovedOnlyAsItWasShown) {
    reply("no plan");
    const std::string id = create("q", true)["run_id"];
    // A copy of the step as it stands now. It is not refreshed by the edit below, and so plays the
    // caller who still looks at the old input.
    const Json shown = step_approval(id, 1);
    const auto approved = [&] { return ok("get_agent_run", {{"runId", id}})["steps"][0]["approved"].get<bool>(); };
    const std::string tool = shown["request"]["tool_name"];
    // The start both refusals share. What follows tells the cases apart: the same tool with
    // another input, or another tool.
    const std::string changed = "agent_step_changed_since_shown: step 1 of run " + id + " changed since it was shown";

    ok("edit_agent_step_plan", {{"request", {{"run_id", id}, {"step_index", 1}, {"input_json", R"({"goal":"other"})"}}}});
    EXPECT_EQ(error("approve_agent_step", shown), changed + " (it now runs " + tool + " with another input); review it again");
    EXPECT_FALSE(approved());

    Json unnamed = shown;
    unnamed["request"].erase("input_json");
    EXPECT_EQ(error("approve_agent_step", unnamed),
              "agent_step_not_named: an approval names the step's tool_name and input_json as they were shown");

    // Taken after the edit, so it would be accepted if the step did not move first.
    const Json edited = step_approval(id, 1);
    {
        auto conn = kb_->acquire();
        // Moves the steps after index 0 down by one, so step 1 becomes step 2 and index 1 is free.
        // It has to come before the upsert, which would otherwise write over the step that stands
        // there.
        memory::shift_agent_steps_after(*conn, id, 0, 1);
        memory::AgentStepPlan injected;
        injected.step_index = 1;
        injected.title = "injected";
        injected.tool_name = "execute_query";
        injected.input_json = "{}";
        memory::upsert_agent_step(*conn, id, injected);
    }
    EXPECT_EQ(error("approve_agent_step", edited), changed + " (it now runs execute_query); review it again");
    EXPECT_FALSE(approved());
    // The step that was shown at 1 is accepted once it is named at its new index, 2, which is
    // entry 1 of the array.
    EXPECT_EQ(ok("approve_agent_step", step_approval(id, 2))["steps"][1]["status"], "approved");
    // A rejection names nothing: rejecting another step than shown runs nothing.
    EXPECT_EQ(ok("approve_agent_step", {{"request", {{"run_id", id}, {"step_index", 1}, {"approved", false}}}})["status"],
              "failed");
}

TEST_F(PlanChanges, AnEditWithoutTheResetRequeuesOnlyTheEditedStep) {
    // Two steps, so that there is a later one for the edit to leave alone.
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT 1"}}), tool("chart.render")}));
    const std::string id = create("q")["run_id"];
    {
        auto conn = kb_->acquire();
        // Names no step index, so both steps start with the same status, output, error and
        // approval, and a difference afterwards comes from the edit.
        conn->execute("UPDATE agent_steps SET status = 'completed', output_json = '{\"rows\":3}', "
                      "error_message = 'old', approved = 1 WHERE run_id = ?1", {id});
    }
    Json edited = ok("edit_agent_step_plan", {{"request", {{"run_id", id}, {"step_index", 1}, {"title", "Sample again"},
                                                           {"reset_from_step", false}}}});
    ASSERT_EQ(edited["steps"].size(), 2u);
    const Json& first = edited["steps"][0];
    EXPECT_EQ(first["title"], "Sample again");
    EXPECT_EQ(first["status"], "pending");
    EXPECT_EQ(first["output_json"], nullptr);
    EXPECT_EQ(first["error_message"], nullptr);
    // The request changed the title and gave no input, so what was approved still stands.
    EXPECT_TRUE(first["approved"].get<bool>());
    const Json& second = edited["steps"][1];
    EXPECT_EQ(second["status"], "completed");
    EXPECT_EQ(second["output_json"], R"({"rows":3})");
    EXPECT_EQ(second["error_message"], "old");
}

TEST_F(PlanChanges, CompareRunsStepByStep) {
    use_orders_folder();
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}})}));
    const std::string left = create("q")["run_id"];
    // Answers the re-plan check that follows the step, and keeps the plan as it is.
    reply(R"({"replan":false,"reasoning":"ok","inject_steps":[]})");
    step(left);
    // This run is never stepped: its first step has the same input as the left run's, but no
    // result.
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}}), tool("chart.render")}));
    const std::string right = create("q")["run_id"];
    Json diff = ok("compare_agent_runs", {{"request", {{"left_run_id", left}, {"right_run_id", right}}}});
    EXPECT_EQ(diff["left_status"], "completed");
    // The comparison goes on to the end of the longer plan: one step against two gives two
    // entries.
    ASSERT_EQ(diff["step_diffs"].size(), 2u);
    // Both inputs hold the same SQL, yet it counts as different: the resolved SQL comes from what
    // a step recorded when it ran, and the right one has not run.
    EXPECT_EQ(diff["step_diffs"][0]["deltas"],
              Json::parse(R"j(["Status differs","Resolved SQL differs","Row count differs (3 vs n/a)"])j"));
    EXPECT_EQ(diff["step_diffs"][1]["left_tool"], nullptr);
    EXPECT_EQ(diff["step_diffs"][1]["deltas"], Json::parse(R"(["Status differs","Tool selection differs"])"));
    EXPECT_EQ(ok("compare_agent_runs", {{"request", {{"left_run_id", left}, {"right_run_id", left}}}})["step_diffs"][0]["deltas"],
              Json::parse(R"(["No material deltas"])"));
}

// A re-plan after a replay moves the later steps down: their artifacts and trace spans go with
// them, so each step shows its own outputs and a comparison pairs the right tool's SQL and rows.
// Events and checkpoints record their moment and stay as written.
TEST_F(PlanChanges, AReplanAfterAReplayMovesArtifactsAndSpansWithTheirSteps) {
    use_orders_folder();
    auto run_through = [&] {
        reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}}), tool("generate_sql"),
                             tool("execute_query")}));
        const std::string id = create("q")["run_id"];
        step(id);  // the unscripted re-plan check keeps the plan
        // Queued after the first step, or that step's re-plan check would have taken it as its
        // answer.
        reply("```sql\nSELECT id, amount FROM orders WHERE amount > 10\n```");
        step(id);
        EXPECT_EQ(step(id)["status"], "completed");
        return id;
    };
    // Two runs made alike, so what the comparison finds at the end comes from the replay and the
    // re-plan.
    const std::string left = run_through();
    const std::string right = run_through();
    const std::int64_t checkpoint =
        ok("create_agent_checkpoint", {{"request", {{"run_id", right}, {"name", "before"}, {"step_index", 3}}}})["id"];
    ok("replay_agent_from_step", {{"request", {{"run_id", right}, {"step_index", 1}}}});
    // Read by the check after the replayed first step. The rewrite goes in at 2, which moves
    // generate_sql from 2 to 3 and execute_query from 3 to 4.
    reply(R"({"replan":true,"reasoning":"zero rows","inject_steps":[{"tool":"sql.rewrite"}]})");
    Json view = step(right);

    std::vector<std::string> tools;
    for (const auto& s : view["steps"]) {
        tools.push_back(s["tool_name"]);
        // Each payload holds the tool's name from when it was recorded. Had the artifacts stayed
        // at their old index, those of generate_sql would show here under sql.rewrite.
        for (const auto& a : s["artifacts"])
            EXPECT_EQ(Json::parse(a["payload_json"].get<std::string>())["tool"], s["tool_name"]) << s["step_index"];
    }
    ASSERT_EQ(tools, (std::vector<std::string>{"sample.representative", "sql.rewrite", "generate_sql", "execute_query"}));
    EXPECT_TRUE(view["steps"][1]["artifacts"].empty());
    // Recorded before the replay: the step is queued again but has not run since.
    EXPECT_EQ(view["steps"][3]["artifacts"].size(), 2u);

    Json spans = ok("list_trace_spans", {{"runId", right}});
    // Three spans from the first pass and one from the replayed first step.
    ASSERT_EQ(spans.size(), 4u);
    for (const auto& span : spans)
        EXPECT_EQ(span["tool_name"], view["steps"][span["step_index"].get<size_t>() - 1]["tool_name"]) << span.dump();
    // The newest span comes first: entry 0 is the replayed step, entry 1 the last step of the
    // first pass.
    EXPECT_EQ(spans[1]["step_index"], 4);  // the first run's execute_query, its payload as recorded
    EXPECT_EQ(spans[1]["payload_json"], R"({"tool":"execute_query","ok":true,"error":null,"step_index":3})");

    for (const auto& e : view["events"])
        if (e["event_type"] == "step_completed" && e["payload_json"] == R"({"tool":"execute_query"})") {
            EXPECT_EQ(e["step_index"], 3);
        }
    // The checkpoint was taken at 3, before the steps moved, and still says so.
    EXPECT_EQ(count("SELECT step_index FROM agent_checkpoints WHERE id = " + std::to_string(checkpoint)), 3);

    Json diff = ok("compare_agent_runs", {{"request", {{"left_run_id", left}, {"right_run_id", right}}}});
    ASSERT_EQ(diff["step_diffs"].size(), 4u);
    EXPECT_EQ(diff["step_diffs"][2]["right_tool"], "generate_sql");
    // The left step 3 is execute_query with its 2 rows, the right one generate_sql, which has
    // none. The SQL is not listed as different, since the one ran what the other wrote.
    EXPECT_EQ(diff["step_diffs"][2]["deltas"],
              Json::parse(R"j(["Status differs","Tool selection differs","Row count differs (2 vs n/a)"])j"));
    EXPECT_EQ(diff["step_diffs"][3]["right_tool"], "execute_query");
    // The left run has no fourth step, so its side is empty; the 2 rows are those execute_query
    // brought along from index 3.
    EXPECT_EQ(diff["step_diffs"][3]["deltas"],
              Json::parse(R"j(["Status differs","Tool selection differs","Resolved SQL differs","Row count differs (n/a vs 2)"])j"));
}

// What a run's earlier steps left that cannot be read is skipped, with a warning that names it.
TEST_F(PlanChanges, UnreadableStepRecordsAreSkippedWithAWarning) {
    // The output payload lacks its closing brace. The error record after it is readable and newer,
    // so a lookup that ignored the phase would return its summary.
    const Json step = Json::parse(R"({"step_index":2,"tool_name":"execute_query","artifacts":[
        {"phase":"output","created_at":"2026-01-01 00:00:00","payload_json":"{\"summary\": 1"},
        {"phase":"error","created_at":"2026-01-01 00:00:09","payload_json":"{\"summary\":2}"}]})");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(latest_output_summary(step), std::nullopt);
    std::string logged = ::testing::internal::GetCapturedStderr();
    // Pinned up to "error=", since the parser's wording comes after it.
    EXPECT_NE(logged.find("WARN zolan_desktop_lib::agentic: latest_output_summary: artifact payload_json failed to "
                          "parse \u2014 UI will show no output for this step step_index=2 tool=execute_query error="),
              std::string::npos)
        << logged;

    // With the table gone, listing the steps fails outright, which is a different case from a run
    // that has none.
    kb_->acquire()->exec("DROP TABLE agent_steps");
    ::testing::internal::CaptureStderr();
    // The failure comes back as no plan and a warning, not as an exception, so the caller can go
    // on to single-shot generation.
    EXPECT_EQ(resolve_decomposition_plan_for_run(*kb_, "arun_gone"), std::nullopt);
    logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("WARN zolan_desktop_lib::agentic: resolve_decomposition_plan_for_run: list_agent_steps "
                          "failed \u2014 falling back to single-shot generation run_id=arun_gone error="),
              std::string::npos)
        << logged;
}

}  // namespace
}  // namespace varnoth::testing
