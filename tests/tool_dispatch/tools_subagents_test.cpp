// Sub-agents: a plan with sub-goals becomes a spawn step that creates, plans and drives one child
// run per goal, and a synthesis step that asks the model for one answer over the children.
#include "agent_fixture.hpp"
#include "agentic/sub_agents.hpp"
#include "memory/agent_run_store.hpp"
#include "query_engine/engine.hpp"

#include <algorithm>

namespace varnoth::testing {
namespace {

using SubAgents = AgentTest;

// Drives parent runs whose plan asks for sub-agents, with the model's answers queued beforehand
// through reply. The queue order matters: the parent's plan first, then one plan per child in goal
// order, then the synthesis answer. One step of the parent creates and runs the children, and the
// next one combines their results. Later tests name the two director tools directly in a plan, or
// write child runs straight to the store, to reach refusals and the cut on long results.
std::string spawning_plan(const Json& goals) {
    return Json{{"lane", "sql_bi"}, {"reasoning", "split"}, {"planned_tools", Json::array({Json{{"tool", "generate_sql"}, {"rationale", "r"}, {"input_overrides", Json::object()}}})},
                {"spawn_subagents", true}, {"subagent_goals", goals}}
        .dump();
}

TEST_F(SubAgents, TwoChildrenAreSpawnedDrivenAndSynthesized) {
    use_orders_folder();
    // The number 3 is not a string and is dropped, so three entries give two children.
    reply(spawning_plan(Json::array({"count orders", 3, "sum amounts"})));
    const std::string id = create("orders overview")["run_id"];
    // The first of these plans goes to "count orders" and the second to "sum amounts"; swapping
    // them would break the prompt check at the end.
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT count(*) AS n FROM orders"}})}));
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT sum(amount) AS total FROM orders"}})}));
    // This single call creates both children, plans them and runs them to completion before it
    // returns.
    Json spawned = step(id);
    ASSERT_EQ(spawned["steps"][0]["status"], "completed") << spawned["last_error"];
    Json ids = Json::parse(spawned["steps"][0]["output_json"].get<std::string>())["child_run_ids"];
    ASSERT_EQ(ids.size(), 2u);
    for (const auto& child_id : ids) {
        // rfind with position 0 is a starts-with test. A child's id contains its parent's id,
        // followed by a suffix that differs between siblings.
        EXPECT_EQ(child_id.get<std::string>().rfind("arun_child_" + id + "_", 0), 0u) << child_id;
        Json child = ok("get_agent_run", {{"runId", child_id}});
        EXPECT_EQ(child["status"], "completed");
        // With no approval to wait for, a child can be driven to its end inside the parent's step.
        EXPECT_EQ(child["require_human_approval"], false);
        // The link to the parent is the first event, ahead of run_created. The checks below rely
        // on this order when they read events 0 and 2.
        EXPECT_EQ(event_types(child), (std::vector<std::string>{"parent_run_id", "run_created", "engine_bound"}));
        EXPECT_EQ(child["events"][0]["payload_json"], Json({{"parent_run_id", id}}).dump());
        EXPECT_EQ(child["events"][2]["payload_json"], spawned["events"][2]["payload_json"]) << "the parent's engine";
    }
    EXPECT_NE(ids[0], ids[1]);
    Json record = Json::parse(spawned["steps"][0]["artifacts"][1]["payload_json"].get<std::string>());
    EXPECT_EQ(record["summary"], Json({{"spawned", 2}, {"child_run_ids", ids}, {"parent_goal", "orders overview"}}));
    // The parent's own log gets one subagent_spawned event per child that succeeded.
    const auto spawn_events = event_types(spawned);
    EXPECT_EQ(std::count(spawn_events.begin(), spawn_events.end(), "subagent_spawned"), 2);

    reply("Three orders, 60 in total.");
    Json done = step(id);
    ASSERT_EQ(done["status"], "completed") << done["last_error"];
    Json synthesis = Json::parse(done["steps"][1]["output_json"].get<std::string>());
    EXPECT_EQ(synthesis, Json({{"synthesis", "Three orders, 60 in total."}, {"child_run_ids", ids}, {"child_count", 2}}));
    const std::string prompt = model_requests().back().body;  // the list is a temporary
    EXPECT_NE(prompt.find("You are the Synthesizer (Critic) agent for Varnoth."), std::string::npos);
    // The request body is JSON, so line breaks and quotes inside the prompt appear there as
    // escapes. The raw string matches those escapes as written, and [[3]] is the count over the
    // three orders.
    EXPECT_NE(prompt.find(R"(Sub-goal: count orders\nStatus: completed\nResult: {\"columns\":[\"n\"],\"rows\":[[3]])"),
              std::string::npos)
        << prompt;
}

TEST_F(SubAgents, AChildWithStepsLeftAfterTwelveFailsButTheSpawnGoesOn) {
    reply(spawning_plan(Json::array({"long", "short"})));
    const std::string id = create("split")["run_id"];
    // Fifteen planned steps against a cap of twelve leave three that never run.
    reply(director_plan(std::vector<Json>(15, tool("context.assemble"))));
    reply(director_plan({tool("context.assemble")}));
    Json view = step(id);
    // Running into the cap marks the child as failed but not the spawn step. A child whose own
    // step fails does stop the spawn, as the next test shows.
    ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];
    Json ids = Json::parse(view["steps"][0]["output_json"].get<std::string>())["child_run_ids"];
    ASSERT_EQ(ids.size(), 2u);
    Json long_child = ok("get_agent_run", {{"runId", ids[0]}});
    EXPECT_EQ(long_child["status"], "failed");
    EXPECT_EQ(long_child["last_error"], "child run stopped after 12 steps with runnable steps left");
    int completed = 0, pending = 0;
    // The conditional picks the counter to raise. Any status other than completed is counted as
    // pending.
    for (const auto& s : long_child["steps"]) (s["status"] == "completed" ? completed : pending) += 1;
    EXPECT_EQ(completed, 12);
    EXPECT_EQ(pending, 3);
    // The second child is still planned and run after the first one was stopped.
    EXPECT_EQ(ok("get_agent_run", {{"runId", ids[1]}})["status"], "completed");
}

TEST_F(SubAgents, AFailingChildFailsTheSpawnAfterTheEarlierChildrenKeepTheirEvents) {
    use_orders_folder();
    // Three goals but only two child plans are queued below: the second child fails, so the third
    // goal never asks the model for a plan.
    reply(spawning_plan(Json::array({"fine", "writes", "never started"})));
    const std::string id = create("split")["run_id"];
    reply(director_plan({tool("context.assemble")}));
    reply(director_plan({tool("sample.representative", {{"sql", "DELETE FROM orders"}})}));
    Json view = step(id);
    ASSERT_EQ(view["status"], "failed");
    const std::string error = view["last_error"];
    // The parent's error names the child, the step that failed and the tool's own message, in that
    // order.
    EXPECT_EQ(error.rfind("child run arun_child_" + id + "_", 0), 0u) << error;
    EXPECT_NE(error.find(" failed at step 1: Refused SQL: "), std::string::npos) << error;
    const auto types = event_types(view);
    // Only the first child has an event, while the next count finds two child runs: the failing
    // child has a row but no subagent_spawned event, and the third goal has neither.
    EXPECT_EQ(std::count(types.begin(), types.end(), "subagent_spawned"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM agent_runs WHERE run_id LIKE 'arun_child_%'"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM agent_runs WHERE run_id LIKE 'arun_child_%' AND status = 'failed'"), 1);
    // The DELETE was refused before it ran, so all three orders are still there.
    EXPECT_EQ(runtime_->app->active_engine->get()->execute_query("SELECT count(*) FROM orders").rows[0][0], 3);
}

TEST_F(SubAgents, ANestedSpawnIsUnknownInsideAChild) {
    reply(spawning_plan(Json::array({"outer"})));
    const std::string id = create("split")["run_id"];
    // The child's own plan asks for sub-agents too. The spawn tool is not known inside a child, so
    // nesting stops at one level and the error reaches the parent as a failed child step.
    reply(spawning_plan(Json::array({"inner"})));
    Json view = step(id);
    ASSERT_EQ(view["status"], "failed");
    const std::string error = view["last_error"];
    EXPECT_NE(error.find(" failed at step 1: Unknown agent tool: director.spawn_subagents"), std::string::npos)
        << error;
}

TEST_F(SubAgents, InputsAndTheirRefusals) {
    struct Case {
        const char* label;
        std::string tool;
        Json input;
        std::string error;
    };
    // An empty list, a value that is no array and a list without strings all count as having no
    // goals. Synthesis tells two cases apart: no ids at all, and ids for which no run is found.
    const Case cases[] = {
        {"empty sub-goal list", "director.spawn_subagents", {{"subagent_goals", Json::array()}},
         "director.spawn_subagents requires at least one subagent_goal"},
        {"sub-goals not an array", "director.spawn_subagents", {{"subagent_goals", "a"}},
         "director.spawn_subagents requires at least one subagent_goal"},
        {"only non-strings", "director.spawn_subagents", {{"subagent_goals", {1, 2}}},
         "director.spawn_subagents requires at least one subagent_goal"},
        {"no children anywhere", "director.synthesize", Json::object(), "director.synthesize: no child run IDs found"},
        {"children that do not exist", "director.synthesize", {{"child_run_ids", {"arun_child_x_1"}}},
         "No child results to synthesize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reply(director_plan({tool(c.tool, c.input)}));
        Json view = step(create("q")["run_id"]);
        EXPECT_EQ(view["last_error"], c.error);
        // The cases share one knowledge base, so zero here covers the earlier cases as well.
        EXPECT_EQ(count("SELECT count(*) FROM agent_runs WHERE run_id LIKE 'arun_child_%'"), 0);
    }
    EXPECT_EQ(model_requests().size(), std::size(cases));  // the Directors only: no refusal reached the model
}

TEST_F(SubAgents, SynthesisTakesInputIdsAndCutsEachResultTo800Characters) {
    const std::string long_text(1000, 'x');
    for (const char* child : {"arun_child_p_1", "arun_child_p_2"}) {
        // The children are written straight to the store, so the only model calls are the parent's
        // plan and the synthesis. The second child gets no step and therefore has no output.
        memory::create_agent_run(*kb_, child, std::string("goal of ") + child, "s", "sql_bi", false);
        memory::update_agent_run_status(*kb_, child, "completed");
    }
    // The step is inserted as pending first; the update below then gives it a status and an
    // output.
    memory::upsert_agent_step(*kb_, "arun_child_p_1", {1, "t", "context.assemble", "{}", "pending", false});
    memory::update_agent_step_execution(*kb_, "arun_child_p_1", 1, "completed",
                                        Json{{"text", long_text}}.dump(), std::nullopt);
    reply(director_plan({tool("director.synthesize",
                              {{"child_run_ids", {"arun_child_p_1", "arun_child_p_2", "arun_child_missing"}}})}));
    const std::string id = create("q")["run_id"];
    reply("combined");
    Json view = step(id);
    ASSERT_EQ(view["status"], "completed") << view["last_error"];
    // The count covers the ids that were asked for, including the one that has no run.
    EXPECT_EQ(Json::parse(view["steps"][0]["output_json"].get<std::string>())["child_count"], 3);
    // Parsing and dumping again gives the body the same escaping that Json::dump gives the
    // expected text below.
    Json body = Json::parse(model_requests().back().body);
    const std::string prompt = body.dump();
    // The opening {"text":" takes 9 characters, so 791 of the 1000 x's fit into the 800. The dump
    // adds the escapes, and substr removes its outer quotes.
    const std::string kept = Json(std::string("{\"text\":\"") + std::string(800 - 9, 'x')).dump();
    // The next sub-goal follows the cut text directly, with no mark for the cut, and a child
    // without output shows as {}.
    EXPECT_NE(prompt.find(kept.substr(1, kept.size() - 2) + "\\n\\nSub-goal: goal of arun_child_p_2\\nStatus: completed\\nResult: {}"),
              std::string::npos)
        << prompt;
    // A run of 800 x's would mean that the limit counted only the value and not the JSON around
    // it.
    EXPECT_EQ(prompt.find(std::string(800, 'x')), std::string::npos);
}

}  // namespace
}  // namespace varnoth::testing
