// The main road: a question becomes a planned run, each call runs one step on the real embedded
// engine, and the run view, events, artifacts and trace spans record it.
#include "agent_fixture.hpp"
#include "memory/connection.hpp"
#include "memory/identity_store.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace varnoth::testing {
namespace {

using AgentRuns = AgentTest;

// The view with what changes from run to run (ids, times, the bundle's hash and time) replaced by
// placeholders, payload texts included.
Json stable_view(Json value) {
    static const std::set<std::string> varying = {"run_id",           "created_at",       "updated_at",
                                                  "context_bundle_hash", "assembled_at_iso", "engine_install"};
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (varying.count(key)) {
                member = "<" + key + ">";
            } else if (key == "payload_json" && member.is_string()) {
                Json inner = Json::parse(member.get<std::string>(), nullptr, false);
                if (!inner.is_discarded()) member = stable_view(inner).dump();
            } else {
                member = stable_view(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& member : value) member = stable_view(member);
    }
    return value;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(AgentRuns, AQuestionRunsToCompletionAndReturnsTheEngineRows) {
    use_orders_folder();
    reply(director_plan({tool("generate_sql"), tool("validate_sql_plan"), tool("execute_query")}));
    Json run = create("Total amount per order");
    const std::string id = run["run_id"];
    EXPECT_EQ(id.rfind("arun_", 0), 0u);
    EXPECT_EQ(run["status"], "planned");
    EXPECT_EQ(run["steps"].size(), 3u);
    EXPECT_EQ(event_types(run), (std::vector<std::string>{"context_assembled", "run_created", "engine_bound"}));
    EXPECT_EQ(run["steps"][0]["input_json"],
              Json({{"goal", "Total amount per order"}, {"schema_json", kSchema}, {"lane", "sql_bi"}}).dump());

    reply("```sql\nSELECT id, amount FROM orders ORDER BY id\n```");
    EXPECT_EQ(step(id)["status"], "running");
    EXPECT_EQ(step(id)["status"], "running");
    reply(R"({"replan":false,"reasoning":"rows came back","inject_steps":[]})");
    Json done = step(id);
    EXPECT_EQ(done["status"], "completed");

    Json output = Json::parse(done["steps"][2]["output_json"].get<std::string>());
    EXPECT_EQ(output["rows"], Json::parse("[[1,10],[2,20],[3,30]]"));
    EXPECT_EQ(output["columns"], Json::parse(R"(["id","amount"])"));
    for (const auto& s : done["steps"]) {
        EXPECT_EQ(s["status"], "completed");
        ASSERT_EQ(s["artifacts"].size(), 2u);
        EXPECT_EQ(s["artifacts"][0]["phase"], "input");
        EXPECT_EQ(s["artifacts"][1]["phase"], "output");
    }
    Json record = Json::parse(done["steps"][2]["artifacts"][1]["payload_json"].get<std::string>());
    std::vector<std::string> keys;
    for (const auto& [k, _] : record.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"tool", "summary", "confidence", "rationale", "semantic_scores",
                                              "confidence_calibrated"}));
    EXPECT_EQ(record["summary"]["row_count"], 3);
    EXPECT_DOUBLE_EQ(record["confidence"].get<double>(), 0.25 * 0.75 + (0.30 * 0.80 + 0.45 * 0.82));
    EXPECT_EQ(event_types(done),
              (std::vector<std::string>{"context_assembled", "run_created", "engine_bound", "workspace_llm_settings", "step_completed",
                                        "workspace_llm_settings", "step_completed", "workspace_llm_settings",
                                        "step_completed", "run_completed"}));
    Json spans = ok("list_trace_spans", {{"runId", id}});
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0]["tool_name"], "execute_query");
    EXPECT_EQ(spans[0]["payload_json"], R"({"tool":"execute_query","ok":true,"error":null,"step_index":3})");

    // Director, SQL and one re-plan check after execute_query; none after generate_sql.
    auto requests = model_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].body.find("You are the Director agent for Varnoth"), std::string::npos);
    EXPECT_NE(requests[2].body.find("You are the Orchestrator agent for Varnoth"), std::string::npos);
    EXPECT_NE(requests[2].body.find("Remaining steps: (none \u2014 this was the last planned step)"),
              std::string::npos) << requests[2].body;
    EXPECT_EQ(stable_view(done).dump(2) + "\n", file_text(VARNOTH_AGENTIC_TEST_DIR "/golden/run_view.json"));
    EXPECT_EQ(ok("get_agent_run", {{"runId", id}}), done);
    EXPECT_EQ(ok("list_agent_runs")[0], done);
}

// The context bundle is assembled on another thread while the Director answers: its failure
// still fails the command, and no run is stored without its bundle.
TEST_F(AgentRuns, ABundleThatCannotBeAssembledFailsTheCreation) {
    kb_->acquire()->exec("DROP TABLE catalog_datasets");
    reply(director_plan({tool("generate_sql")}));
    EXPECT_NE(error("create_agent_run", {{"request", {{"goal", "q"}, {"schema_json", kSchema}}}}).find("catalog: "),
              std::string::npos);
    EXPECT_EQ(model_requests().size(), 1u);
    EXPECT_EQ(ok("list_agent_runs"), Json::array());
}

TEST_F(AgentRuns, AnUnreachableDirectorFallsBackToTheClassifierPlan) {
    reply("not a plan");
    Json run = create("What columns are in this table?");
    EXPECT_EQ(run["lane"], "conversational");
    std::vector<std::string> tools;
    for (const auto& s : run["steps"]) tools.push_back(s["tool_name"]);
    EXPECT_EQ(tools, (std::vector<std::string>{"generate_sql", "validate_sql_plan", "execute_query"}));
    Json created = Json::parse(run["events"][1]["payload_json"].get<std::string>());
    EXPECT_EQ(created.dump(),
              R"({"lane":"conversational","should_decompose":false,"recommended_horizon":12,"reasons":["Detected schema/metadata question without SQL data intent."],"director_reasoning":"","planned_tools":[],"spawn_subagents":false})");
}

// Basic mode with the in-page provider: every model call answers the fixed offline stub (SQL text,
// no plan), so the plan is the classifier's, with the mode the goal's directive names; the words of
// that directive ("avoid decomposition") must not turn decomposition on.
TEST_F(AgentRuns, BasicModeRunsEndToEndOnTheOfflineStub) {
    std::ofstream csv(data_ / "employees.csv");
    csv << "id,name,salary\n";
    for (int i = 1; i <= 12; ++i) csv << i << ",P" << i << "," << 50000 + i << "\n";
    csv.close();
    ok("configure_local_engine", {{"path", data_.path().string()}});
    const std::string schema =
        R"({"tables":[{"name":"employees","columns":[{"name":"id","data_type":"BIGINT"},{"name":"name","data_type":"VARCHAR"},{"name":"salary","data_type":"BIGINT"}]}]})";
    LlmConfig saved = runtime_->llm->config().get();
    LlmConfig embedded = saved;
    embedded.provider = "local_embedded";
    runtime_->llm->config().set(embedded);
    struct Restore {
        LlmConfig config;
        ~Restore() { runtime_->llm->config().set(config); }
    } restore{saved};

    const std::string goal =
        "show the employees\n\nPlanner mode directive: User selected BASIC SQL mode. Prefer straightforward SQL BI "
        "lane and avoid decomposition unless absolutely required.\n\nCatalog grounding: none";
    Json view = create(goal, false, schema);
    std::vector<std::string> tools;
    for (const auto& s : view["steps"]) tools.push_back(s["tool_name"]);
    EXPECT_EQ(tools, (std::vector<std::string>{"generate_sql", "validate_sql_plan", "execute_query"}));
    Json created = Json::parse(view["events"][1]["payload_json"].get<std::string>());
    EXPECT_EQ(created["lane"], "sql_bi");
    EXPECT_EQ(created["should_decompose"], false);
    EXPECT_EQ(created["reasons"].back(), "Forced SQL BI lane for basic mode.");

    for (int i = 0; i < 6 && view["status"] != "completed" && view["status"] != "failed"; ++i)
        view = step(view["run_id"], schema);
    ASSERT_EQ(view["status"], "completed") << view["last_error"];
    EXPECT_EQ(output_of(view, 0)["sql"], "SELECT * FROM employees LIMIT 10;");
    EXPECT_EQ(output_of(view, 2)["rows"].size(), 10u);
    EXPECT_TRUE(model_requests().empty());  // the stub answers without a request
}

// The step reads the workspace inside its start transaction; a pointer or settings row that needs
// the store's repair (a write of its own) is repaired outside it, and the step goes on as usual.
TEST_F(AgentRuns, AStepRepairsAMissingWorkspacePointerAndSettingsRow) {
    reply(director_plan({tool("execute_query")}));
    Json run = create("q");
    const std::string workspace = kb_->get_active_workspace_id();
    {
        auto conn = kb_->acquire();
        conn->execute("DELETE FROM schema_meta WHERE key = ?1", {identity_keys::kActiveWorkspaceId});
        conn->execute("DELETE FROM workspace_llm_settings WHERE workspace_id = ?1", {workspace});
    }
    Json view = step(run["run_id"]);
    EXPECT_EQ(view["steps"][0]["status"], "failed");  // no SQL to run: the step itself is not the point
    EXPECT_EQ(event_types(view), (std::vector<std::string>{"context_assembled", "run_created", "engine_bound",
                                                           "workspace_llm_settings", "step_failed"}));
    EXPECT_EQ(Json::parse(view["events"][3]["payload_json"].get<std::string>()),
              Json({{"adapterId", "inherit"}, {"accuracyMode", "balanced"}, {"offline", 0}}));
    EXPECT_EQ(kb_->meta_get(identity_keys::kActiveWorkspaceId), workspace);
}

TEST_F(AgentRuns, AFailingToolFailsStepAndRunWithItsMessage) {
    reply(director_plan({tool("execute_query")}));
    Json run = create("q");
    Json view = step(run["run_id"]);
    EXPECT_EQ(view["status"], "failed");
    EXPECT_EQ(view["last_error"], "Could not resolve SQL from prior agent steps");
    EXPECT_EQ(view["steps"][0]["status"], "failed");
    EXPECT_EQ(view["steps"][0]["artifacts"][1]["phase"], "error");
    EXPECT_EQ(view["events"].back()["event_type"], "step_failed");
}

// A run never ends "completed" while a step stays failed: with nothing left to run it stays
// "failed" with the lowest failed step's error, and only a re-queued step lets it complete.
TEST_F(AgentRuns, ARunWithAFailedStepEndsFailedUntilTheStepIsRequeued) {
    use_orders_folder();
    reply(director_plan({tool("execute_query"), tool("generate_sql"), tool("profile.column")}));
    const std::string id = create("q")["run_id"];
    const std::string no_sql = "Could not resolve SQL from prior agent steps";
    auto run_completed = [](const Json& view) {
        auto types = event_types(view);
        return std::count(types.begin(), types.end(), "run_completed");
    };

    EXPECT_EQ(step(id)["last_error"], no_sql);  // step 1 fails
    reply("```sql\nSELECT id, amount FROM orders WHERE amount > 10\n```");
    EXPECT_EQ(step(id)["status"], "running");  // a failed run still runs its next step
    Json third = step(id);
    EXPECT_EQ(third["status"], "failed");
    EXPECT_EQ(third["last_error"], "profile.column requires table");
    for (int call = 0; call < 2; ++call) {
        Json idle = step(id);  // nothing runnable: the lowest failed step's error
        EXPECT_EQ(idle["status"], "failed");
        EXPECT_EQ(idle["last_error"], no_sql);
        EXPECT_EQ(run_completed(idle), 0);
    }

    // The retried query finds the later step's SQL; the step after it still stands failed.
    ok("retry_agent_step", {{"request", {{"run_id", id}, {"step_index", 1}}}});
    Json retried = step(id);
    EXPECT_EQ(retried["steps"][0]["status"], "completed");
    EXPECT_EQ(retried["status"], "failed");
    EXPECT_EQ(retried["last_error"], "profile.column requires table");
    EXPECT_EQ(run_completed(retried), 0);

    const std::string input = Json{{"schema_json", kSchema}, {"table", "orders"}, {"column", "amount"}}.dump();
    ok("edit_agent_step_plan", {{"request", {{"run_id", id}, {"step_index", 3}, {"input_json", input}}}});
    Json done = step(id);
    EXPECT_EQ(done["status"], "completed");
    EXPECT_EQ(done["last_error"], nullptr);
    EXPECT_EQ(run_completed(done), 1);
}

TEST_F(AgentRuns, AnUnknownPlannedToolFailsItsStep) {
    reply(director_plan({tool("no.such_tool")}));
    Json view = step(create("q")["run_id"]);
    EXPECT_EQ(view["last_error"], "Unknown agent tool: no.such_tool");
    EXPECT_EQ(view["steps"][0]["title"], "no such tool");
}

TEST_F(AgentRuns, AWaitingStepBlocksTheRunUntilApprovedAndAViewerCannotApprove) {
    use_orders_folder();
    reply("no plan");
    Json run = create("Total amount", true);
    const std::string id = run["run_id"];
    ASSERT_TRUE(run["steps"][0]["approval_required"].get<bool>());
    EXPECT_EQ(step(id)["status"], "waiting_approval");
    Json again = step(id);  // the steps after the waiting one do not run
    EXPECT_EQ(again["status"], "waiting_approval");
    EXPECT_EQ(again["steps"][1]["status"], "pending");
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_trace_spans"), 0);

    auto approve = [&](std::int64_t index, bool yes) {
        return yes ? step_approval(id, index) : Json{{"request", {{"run_id", id}, {"step_index", index}, {"approved", false}}}};
    };
    EXPECT_EQ(error("approve_agent_step", approve(9, true)).find("Agent step not found"), 0u);
    {
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO workspace_memory_facts (workspace_id, scope, key, value_text, evidence_json) "
                      "VALUES (?1, 'governance', 'local_rbac_role', 'viewer', '{}')",
                      {kb_->get_active_workspace_id()});
    }
    EXPECT_FALSE(error("approve_agent_step", approve(1, true)).empty());
    EXPECT_EQ(ok("get_agent_run", {{"runId", id}})["steps"][0]["approved"], false);
    {
        auto conn = kb_->acquire();
        conn->execute("UPDATE workspace_memory_facts SET value_text = 'approver'");
    }
    Json approved = ok("approve_agent_step", approve(1, true));
    EXPECT_EQ(approved["status"], "running");
    EXPECT_EQ(approved["steps"][0]["status"], "approved");
    reply("```sql\nSELECT 1 AS x\n```");
    Json ran = step(id);
    EXPECT_EQ(ran["steps"][0]["status"], "completed");
    EXPECT_EQ(error("approve_agent_step", approve(1, false)).find("Agent step 1 is completed"), 0u);
}

TEST_F(AgentRuns, ConcurrentCallsNeverRunOneStepTwice) {
    use_orders_folder();
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}})}));
    const std::string id = create("q")["run_id"];
    reply(R"({"replan":false,"reasoning":"ok","inject_steps":[]})");
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { step(id); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_trace_spans"), 1);
    EXPECT_EQ(ok("get_agent_run", {{"runId", id}})["status"], "completed");
}

TEST_F(AgentRuns, AReplanShiftsWholeRowsAndInjectsTheNewStep) {
    use_orders_folder();
    reply(director_plan({tool("sample.representative", {{"sql", "SELECT * FROM orders"}}), tool("chart.render"),
                         tool("citation.bind")}));
    const std::string id = create("q")["run_id"];
    reply(R"({"replan":true,"reasoning":"zero rows","inject_steps":[{"tool":"generate_sql"},{"tool":"made.up"}]})");
    Json view = step(id);
    std::vector<std::string> tools;
    for (const auto& s : view["steps"]) tools.push_back(s["tool_name"]);
    EXPECT_EQ(tools, (std::vector<std::string>{"sample.representative", "generate_sql", "chart.render", "citation.bind"}));
    EXPECT_EQ(view["steps"][1]["input_json"], Json({{"goal", "q"}, {"schema_json", kSchema}}).dump());
    Json replan = Json::parse(view["events"][view["events"].size() - 1]["payload_json"].get<std::string>());
    EXPECT_EQ(replan.dump(), R"({"reasoning":"zero rows","injected":["generate_sql"],"after_step":1,"new_max_index":4})");
}

TEST_F(AgentRuns, CheckpointsAndListingsFollowTheirDefaults) {
    reply("no plan");
    const std::string id = create("q")["run_id"];
    Json cp = ok("create_agent_checkpoint", {{"request", {{"run_id", id}, {"name", "  "}}}});
    EXPECT_EQ(cp["name"], "Checkpoint step 1");
    EXPECT_FALSE(cp.contains("snapshot_json"));
    Json zero = ok("create_agent_checkpoint", {{"request", {{"run_id", id}, {"name", "z"}, {"step_index", -4}}}});
    EXPECT_EQ(zero["step_index"], 1);
    EXPECT_EQ(ok("list_agent_checkpoints", {{"runId", id}}).size(), 2u);
    EXPECT_EQ(ok("list_agent_checkpoints", {{"runId", "none"}}), Json::array());
    EXPECT_EQ(error("get_agent_run", {{"runId", "arun_0"}}), "Agent run not found: arun_0");
}

}  // namespace
}  // namespace varnoth::testing
