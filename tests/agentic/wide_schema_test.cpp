// A folder of 300 tables of 12 columns, its schema sent as the page sends it (pretty-printed, about
// 690 KB): a run over it is created, runs to the end, replays and compares as one over ten tables.
// Every step call carries the schema, so no stored record needs a copy of it.
#include "agent_fixture.hpp"

#include <fstream>
#include <string>
#include <vector>

namespace varnoth::testing {
namespace {

class WideSchema : public AgentTest {
protected:
    // CSV files of 12 columns, mounted; the schema text the Ask screen sends with each call.
    std::string mount_wide_folder(int tables) {
        for (int t = 0; t < tables; ++t) {
            std::ofstream csv(data_ / ("table_" + std::to_string(t) + ".csv"));
            for (int c = 0; c < 12; ++c) csv << (c ? "," : "") << "measure_column_" << c;
            csv << "\n";
            for (int c = 0; c < 12; ++c) csv << (c ? "," : "") << c;
            csv << "\n";
        }
        ok("configure_local_engine", {{"path", data_.path().string()}});
        return ok("get_schema_info").dump(2);
    }
    // Steps the run until it stops moving, as the page's basic mode does.
    Json run_to_end(const std::string& id, const std::string& schema) {
        Json view;
        for (int i = 0; i < 10; ++i) {
            view = step(id, schema);
            const std::string status = view["status"];
            if (status == "completed" || status == "failed" || status == "waiting_approval") break;
        }
        return view;
    }
};

TEST_F(WideSchema, ARunOverThreeHundredTablesIsCreatedRunsReplaysAndCompares) {
    const std::string schema = mount_wide_folder(300);
    ASSERT_GT(schema.size(), 600'000u);
    const std::string sql = "```sql\nSELECT COUNT(*) AS n FROM table_7\n```";

    reply("no plan");  // the Director's: the classifier's plan follows
    reply(sql);
    const std::string id = create("How many rows has table_7?", false, schema)["run_id"];
    Json done = run_to_end(id, schema);
    ASSERT_EQ(done["status"], "completed") << done["last_error"];
    EXPECT_EQ(tools_of(done), (std::vector<std::string>{"generate_sql", "validate_sql_plan", "execute_query"}));
    EXPECT_EQ(output_of(done, 2)["rows"], Json::parse("[[1]]"));
    ok("create_agent_checkpoint", {{"request", {{"run_id", id}, {"name", "done"}}}});

    reply(sql);
    ok("replay_agent_from_step", {{"request", {{"run_id", id}, {"step_index", 1}}}});
    Json replayed = run_to_end(id, schema);
    ASSERT_EQ(replayed["status"], "completed") << replayed["last_error"];

    reply("no plan");
    reply(sql);
    const std::string other = create("How many rows has table_7?", false, schema)["run_id"];
    ASSERT_EQ(run_to_end(other, schema)["status"], "completed");
    Json diff = ok("compare_agent_runs", {{"request", {{"left_run_id", id}, {"right_run_id", other}}}});
    for (const auto& d : diff["step_diffs"]) EXPECT_EQ(d["deltas"], Json::parse(R"(["No material deltas"])")) << d;
}

// The tools that take the schema from their input, planned by a Director that could read a schema
// of 150 tables (345 KB) with a budget of 128,000 tokens a query: their stored inputs leave it out,
// and each takes the call's.
TEST_F(WideSchema, PlannedSchemaToolsTakeTheCallsSchema) {
    const std::string schema = mount_wide_folder(150);
    ASSERT_GT(schema.size(), 300'000u);
    LlmConfig config = runtime_->llm->config().get();
    const LlmConfig before = config;
    config.per_query_max_tokens = 128'000;
    runtime_->llm->config().set(config);
    reply(director_plan({tool("context.assemble"),
                         tool("profile.column", {{"table", "table_3"}, {"column", "measure_column_2"}}),
                         tool("entity.resolve", {{"phrase", "measure column"}})}));
    const std::string id = create("Describe table_3", false, schema)["run_id"];
    Json done = run_to_end(id, schema);
    ASSERT_EQ(done["status"], "completed") << done["last_error"];
    EXPECT_EQ(output_of(done, 1)["table"], "table_3");
    EXPECT_FALSE(output_of(done, 2)["matches"].empty());
    runtime_->llm->config().set(before);
}

}  // namespace
}  // namespace varnoth::testing
