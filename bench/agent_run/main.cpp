// An agent run's own cost: a three-step run (generate SQL, validate, execute on the embedded
// engine, with the re-plan check after the query) created and driven through the dispatcher 100
// times, against the same model calls and the same query made bare in the same process. Then the
// run listing over 200 runs of 10 steps.
#include "agentic/director.hpp"
#include "agentic/step_execution.hpp"
#include "app/app_runtime.hpp"
#include "common/allocator_settings.hpp"
#include "fakes/llm_provider_fake.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/records.hpp"
#include "support/page_road.hpp"
#include "support/timing.hpp"
#include "tool_dispatch/sql_generation.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using namespace varnoth;
using bench::call_text;
using bench::median;
using bench::time_ms;

// The one schema text goes into run creation, each step request and the bare calls, so both sides
// send prompts built from the same input.
const std::string kSchema =
    R"({"tables":[{"name":"orders","columns":[{"name":"id","data_type":"BIGINT"},{"name":"amount","data_type":"BIGINT"}]}]})";
// The three planned tools match the three execute calls made in main; a plan of another length
// needs that loop and the division by 3.0 changed with it.
const std::string kPlan =
    R"({"lane":"sql_bi","reasoning":"r","planned_tools":[{"tool":"generate_sql","rationale":"r","input_overrides":{}},{"tool":"validate_sql_plan","rationale":"r","input_overrides":{}},{"tool":"execute_query","rationale":"r","input_overrides":{}}],"spawn_subagents":false,"subagent_goals":[]})";
// The fence is part of the scripted reply; the bare side hands the engine the same statement
// without it.
const std::string kSql = "```sql\nSELECT id, amount FROM orders ORDER BY id\n```";
// With no re-plan and nothing to inject, the run stays at its three planned steps.
const std::string kReplan = R"({"replan":false,"reasoning":"fine","inject_steps":[]})";

// One member of an answer, read with simdjson as the page road's benchmarks read theirs: the
// caller's own parse is not the run's cost, and nlohmann's would be a fifth of the figure.
std::string_view answer_text(const std::string& body, const char* key) {
    // Reusing the parser keeps its buffers between calls. The returned view points into them, so
    // it holds only until the next parse: callers copy or compare it at once.
    static simdjson::dom::parser parser;  // one thread calls this
    std::string_view value;
    // An error at any link of the chain (malformed body, not an object, key absent, value not a
    // string) is carried to this one check.
    if (parser.parse(body).get_object()[key].get(value) != simdjson::SUCCESS)
        bench::die(std::string("answer without \"") + key + "\": " + body.substr(0, 200));
    return value;
}

}  // namespace

int main() {
    keep_freed_memory_for_reuse();  // as the application does first thing
    std::string tmpl = (fs::temp_directory_path() / "agent-run-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so root may be taken from tmpl only
    // after this call.
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;
    fs::create_directories(root / "data");
    {
        // The block closes the stream, so all 50 rows (1,10 up to 50,500) are written out before
        // the engine is pointed at the directory.
        std::ofstream csv(root / "data" / "orders.csv");
        csv << "id,amount\n";
        for (int i = 1; i <= 50; ++i) csv << i << "," << i * 10 << "\n";
    }

    fakes::LlmProviderFake provider(fakes::LlmProviderFake::Kind::Ollama);
    LlmStateOptions options;
    options.settings_file = root / "llm.json";
    options.keychain = std::make_shared<InMemoryKeychain>();
    auto llm = std::make_shared<LlmState>(options);
    LlmConfig config;
    config.provider = "ollama";
    config.model = "llama3";
    config.base_url = provider.base_url();
    // The prompts repeat on every pass; answers from a prompt cache would hide the model calls and
    // leave scripted replies unused.
    config.enable_prompt_cache = false;
    // 105 passes with six scripted replies each make 630 model calls in one process, so the
    // session cap is put far out of reach.
    config.per_session_max_calls = 1000000;
    llm->config().set(config);
    auto runtime = build_app_runtime(nullptr, llm);
    auto kb = std::make_shared<KnowledgeBase>(KnowledgeBase::init(root / "knowledge.db"));
    runtime->app->knowledge_base->set(kb);
    call_text(*runtime->dispatcher, "configure_local_engine", {{"path", (root / "data").string()}});
    // The engine set up through the dispatcher is read back from the application state, so the
    // bare query runs on the very engine the run uses. Null means there is nothing to measure.
    auto engine = runtime->app->active_engine->get();
    if (!engine) return 2;

    // Queues one 200 answer. Replies must be queued in the order the model is called: plan, SQL,
    // re-plan check.
    auto reply = [&](const std::string& text) { provider.script_chat({200, provider.chat_reply(text)}); };
    constexpr int kRuns = 100;
    std::vector<double> agent, bare, creation, steps;
    // Five passes more than are counted; their times are dropped below.
    for (int i = 0; i < kRuns + 5; ++i) {
        reply(kPlan);
        reply(kSql);
        reply(kReplan);
        double create_ms = 0, steps_ms = 0;
        // The outer time covers both inner timers and the building of the step request between
        // them.
        double ms = time_ms([&] {
            std::string run_id;
            create_ms = time_ms([&] {
                // Assigning to a std::string copies the id out of the parser's buffer, which the
                // status check parses into again.
                run_id = answer_text(call_text(*runtime->dispatcher, "create_agent_run",
                                               {{"request", {{"goal", "Amount per order"}, {"schema_json", kSchema}}}}),
                                     "run_id");
            });
            Json next = {{"request", {{"run_id", run_id}, {"schema_json", kSchema}}}};
            steps_ms = time_ms([&] {
                std::string view;
                // Each call advances the run by one planned step; just the last answer is kept, as
                // it carries the final status.
                for (int s = 0; s < 3; ++s) view = call_text(*runtime->dispatcher, "execute_agent_next_step", next);
                // Without this check a run that stopped early would still yield times, and they
                // would look like a low overhead.
                if (answer_text(view, "status") != "completed") bench::die("the run did not complete: " + view);
            });
        });
        // The bare side gets its own three replies, queued outside the timed part as the run's
        // were.
        reply(kPlan);
        reply(kSql);
        reply(kReplan);
        // The same model calls (same prompts, same replies) and the same query, without the run.
        double base = time_ms([&] {
            llm_plan_agent_execution(*llm, "Amount per order", kSchema, kb.get());
            // One model call as in the run, but the SQL it returns is not used: the query below is
            // fixed.
            generate_sql_for_agent({"Amount per order", kSchema, std::nullopt, std::nullopt}, *runtime->app, *llm);
            QueryResult rows = engine->execute_query("SELECT id, amount FROM orders ORDER BY id");
            // Writing the rows out as JSON is counted as bare work, since the check takes the
            // step's output as text.
            check_replan_after_step(*llm, *kb, "Amount per order", "execute_query", compact_json(rows),
                                    "(none \u2014 this was the last planned step)");
        });
        if (i >= 5) {  // the first runs warm the caches
            agent.push_back(ms), bare.push_back(base);
            creation.push_back(create_ms), steps.push_back(steps_ms);
        }
    }
    // Each median is taken on its own, so creation and steps need not add up to the median of the
    // whole run.
    std::printf("run creation %.3f ms, three steps %.3f ms, bare %.3f ms (medians)\n", median(creation), median(steps),
                median(bare));
    const double agent_ms = median(agent), bare_ms = median(bare);
    // The cost of creation is spread over the three steps too: 4.0 ms against 2.5 ms bare gives
    // (4.0 - 2.5) / 3 = 0.5 ms.
    std::printf("RESULT agent_step_overhead_ms %.3f ms\n", (agent_ms - bare_ms) / 3.0);
    std::printf("RESULT agent_run_ratio %.3f ratio\n", agent_ms / bare_ms);

    // 200 runs of 10 steps, each step with two artifacts and an event.
    {
        auto conn = kb->acquire();
        memory::Transaction tx(*conn);
        // Clears the rows left by the timed runs, so that the listing meets exactly the 200 runs
        // made here. The runs themselves go last, after the rows that carry their ids.
        conn->exec("DELETE FROM agent_trace_spans; DELETE FROM agent_step_artifacts; DELETE FROM agent_events; "
                   "DELETE FROM agent_steps; DELETE FROM agent_runs;");
        for (int r = 0; r < 200; ++r) {
            const std::string id = "arun_bench_" + std::to_string(r);
            conn->execute("INSERT INTO agent_runs (run_id, goal, schema_signature, lane, status) VALUES (?1, 'g', 's', 'sql_bi', 'completed')",
                          {id});
            // Adds up to 2,000 steps, 4,000 artifacts and 2,000 events.
            for (int s = 1; s <= 10; ++s) {
                conn->execute("INSERT INTO agent_steps (run_id, step_index, title, tool_name, input_json, output_json, status) "
                              "VALUES (?1, ?2, 't', 'execute_query', '{}', '{\"rows\":[[1]]}', 'completed')",
                              {id, s});
                for (const char* phase : {"input", "output"})
                    conn->execute("INSERT INTO agent_step_artifacts (run_id, step_index, phase, payload_json) VALUES (?1, ?2, ?3, '{}')",
                                  {id, s, phase});
                conn->execute("INSERT INTO agent_events (run_id, step_index, event_type, payload_json) VALUES (?1, ?2, 'step_completed', '{}')",
                              {id, s});
            }
        }
        // One commit covers all 8,200 inserts (200 runs of 1 + 10 * 4 rows); without it they would
        // be rolled back.
        tx.commit();
    }
    std::vector<double> listing;
    // The limit equals the number of runs inserted. No warm-up is dropped here; the median of 20
    // calls keeps a slow first one from setting the figure.
    for (int i = 0; i < 20; ++i)
        listing.push_back(time_ms([&] { call_text(*runtime->dispatcher, "list_agent_runs", {{"limit", 200}}); }));
    std::printf("RESULT list_agent_runs_ms %.3f ms\n", median(listing));

    // The application lets go of the store and the engine before their directory is removed. The
    // local pointers still hold both, which is no obstacle where open files can be unlinked.
    runtime->app->knowledge_base->set(nullptr);
    runtime->app->active_engine->set(nullptr);
    fs::remove_all(root);
    return 0;
}
