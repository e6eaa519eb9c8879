/*
 * Drives the pipeline and lineage commands against a real knowledge base and checks which column
 * lineage events are stored and listed. Saving a spec already extracts and stores its events; a
 * refresh extracts them again from the stored spec and replaces the earlier ones. The tests
 * therefore write to the tables directly when they need a state that the commands would refuse or
 * would at once bring up to date. Commands reach the base through the app, so a test that opens it
 * anew must also hand it to the app.
 */
#include "support/kb_command_test.hpp"

using namespace varnoth;
using varnoth::testing::KbCommandTest;

namespace {

class PipelineLineageCommandsTest : public KbCommandTest {
protected:
    // The command takes the spec as JSON text, hence the dump.
    void save_spec(const std::string& id, const Json& spec) {
        ok("upsert_pipeline_spec", {{"pipelineId", id}, {"name", "Sales"}, {"specJson", spec.dump()}});
    }
    // Sorted because the order of the rows is not under test. Duplicates are kept, so an event
    // stored twice would show.
    static std::vector<std::string> keys(const Json& rows) {
        std::vector<std::string> out;
        for (const Json& row : rows)
            out.push_back(row["datasetId"].get<std::string>() + " " + row["columnName"].get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Two steps with two columns each give four events, the number that the counts below rest on.
const Json kSales = Json::parse(R"({"version": 2, "source_dataset_ids": ["ds_orders"], "edges": [{"from": "a", "to": "b"}],
  "nodes": [
    {"id": "a", "kind": "sql", "sql": "SELECT id, amount FROM raw.orders"},
    {"id": "b", "kind": "sql", "sql": "SELECT a.id, amount * 2 AS amount2 FROM a"}]})");

}  // namespace

TEST_F(PipelineLineageCommandsTest, RefreshThenListByStepAndByColumn) {
    save_spec("sales", kSales);
    // The save has already stored these four events, so the refresh has to replace them, not add
    // to them; the count of 4 further down confirms it.
    EXPECT_EQ(ok("refresh_pipeline_lineage", {{"pipelineId", "sales"}}),
              Json::parse(R"({"pipeline_id": "sales", "edges_inserted": 4})"));

    // Step a as producer and as upstream of b, in one list.
    const std::vector<std::string> both = {"pipe_sales::step::a amount", "pipe_sales::step::a id",
                                           "pipe_sales::step::b amount2", "pipe_sales::step::b id"};
    EXPECT_EQ(keys(ok("get_step_column_lineage", {{"pipelineId", "sales"}, {"stepId", "a"}})), both);
    // A null limit is accepted like an absent one. No step reads from b, so only its own two
    // columns come back.
    const Json step_b = ok("get_step_column_lineage", {{"pipelineId", "sales"}, {"stepId", "b"}, {"limit", nullptr}});
    ASSERT_EQ(step_b.size(), 2u);
    // Row order is not relied on, so the amount2 event is taken from whichever place it has.
    const Json& event = step_b[0]["columnName"] == "amount2" ? step_b[0] : step_b[1];
    EXPECT_EQ(event["upstreamDatasetId"], "pipe_sales::step::a");
    EXPECT_EQ(event["transformKind"], "sql_projection");
    EXPECT_TRUE(event["runId"].is_null());
    ASSERT_TRUE(event["payloadJson"].is_string());
    // The payload is a string, not an object, so its key order is compared as well. The raw string
    // needs the delimiter j because the text itself contains a parenthesis followed by a quote,
    // which would end a plain one.
    EXPECT_EQ(event["payloadJson"], R"j({"transform_expr":"(amount * 2)","confidence":0.7,"source":"sql_parse","spec_extract":true})j");

    // A limit below 1 is raised to 1, not refused, and 5000 simply returns the four rows there
    // are.
    for (const auto& [limit, rows] : {std::pair{0, 1}, {-5, 1}, {5000, 4}})
        EXPECT_EQ(ok("get_step_column_lineage", {{"pipelineId", "sales"}, {"stepId", "a"}, {"limit", limit}}).size(),
                  static_cast<size_t>(rows)) << limit;

    EXPECT_EQ(keys(ok("lineage_for_column", {{"datasetId", "pipe_sales::step::b"}, {"columnName", "id"}})),
              std::vector<std::string>{"pipe_sales::step::b id"});
    // A blank column name means no column filter: with limit 0 one row of step b comes back,
    // without a limit both.
    EXPECT_EQ(ok("lineage_for_column", {{"datasetId", "pipe_sales::step::b"}, {"columnName", "  "}, {"limit", 0}})
                  .size(), 1u);
    EXPECT_EQ(ok("lineage_for_column", {{"datasetId", "pipe_sales::step::b"}, {"columnName", " "}}).size(), 2u);

    // A stored spec whose SQL no longer parses: the earlier events go, none come.
    Json broken = kSales;
    broken["nodes"][0]["sql"] = "SELECT id,, FROM";
    broken["nodes"][1]["sql"] = "SELEC 1";
    // Written straight to the table, since saving through the command would extract lineage again
    // and leave no earlier events for the refresh to clear. No WHERE is needed with a single
    // pipeline stored.
    kb_->acquire()->execute("UPDATE pipeline_specs SET spec_json = ?1", {broken.dump()});
    ASSERT_EQ(count("SELECT count(*) FROM column_lineage_events"), 4);
    // SQL that can't be parsed is no error for the command: it succeeds with zero edges.
    EXPECT_EQ(ok("refresh_pipeline_lineage", {{"pipelineId", "sales"}})["edges_inserted"], 0);
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events"), 0);
}

// Pipelines sales and pipe_sales are two pipelines: each keeps its own step lineage, and saving one
// leaves the other's alone.
TEST_F(PipelineLineageCommandsTest, PipelinesNamedXAndPipeXKeepTheirOwnStepLineage) {
    // Same step names as in sales but one column per step, so this pipeline gives two events and a
    // mix-up shows in the column names.
    Json other = kSales;
    other["nodes"][0]["sql"] = "SELECT sku FROM raw.items";
    other["nodes"][1]["sql"] = "SELECT a.sku FROM a";
    save_spec("sales", kSales);
    save_spec("pipe_sales", other);
    const auto step_a = [&](const char* pipeline) {
        return keys(ok("get_step_column_lineage", {{"pipelineId", pipeline}, {"stepId", "a"}}));
    };
    const std::vector<std::string> sales = {"pipe_sales::step::a amount", "pipe_sales::step::a id",
                                            "pipe_sales::step::b amount2", "pipe_sales::step::b id"};
    // A step id is pipe_ plus the pipeline id, so pipe_sales gets pipe_pipe_sales and cannot meet
    // the ids of sales.
    const std::vector<std::string> pipe_sales = {"pipe_pipe_sales::step::a sku", "pipe_pipe_sales::step::b sku"};
    EXPECT_EQ(step_a("sales"), sales);
    EXPECT_EQ(step_a("pipe_sales"), pipe_sales);

    // Saving and refreshing sales deletes its earlier events; the delete must not reach those of
    // pipe_sales.
    save_spec("sales", kSales);
    EXPECT_EQ(ok("refresh_pipeline_lineage", {{"pipelineId", "sales"}})["edges_inserted"], 4);
    EXPECT_EQ(step_a("pipe_sales"), pipe_sales);
    EXPECT_EQ(step_a("sales"), sales);
    // Four events of sales and two of pipe_sales: none lost, none doubled.
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events"), 6);
}

// With a colon, one pipeline's step ids could begin another's ("sales" and "sales::step::a"), and
// saving the first would clear the second's lineage: a new pipeline takes no colon in its id.
TEST_F(PipelineLineageCommandsTest, ANewPipelineIdHoldsNoColon) {
    save_spec("sales", kSales);
    for (const char* id : {"sales::step::a", "sales:step:a", "x:"}) {
        EXPECT_EQ(error("upsert_pipeline_spec", {{"pipelineId", id}, {"name", "S"}, {"specJson", kSales.dump()}}),
                  std::string("pipeline id ") + id +
                      " must not hold a colon: its steps' lineage ids are pipe_{id}::step::{step}");
        // Even a dry run saves the draft first, so it meets the same refusal, with its own text in
        // front.
        EXPECT_EQ(error("run_pipeline_phase3_stub", {{"pipelineId", id}, {"dryRun", true}, {"specJson", kSales.dump()}}),
                  std::string("failed to persist draft before run: pipeline id ") + id +
                      " must not hold a colon: its steps' lineage ids are pipe_{id}::step::{step}");
    }
    // The refused saves leave nothing behind: only sales and its four events are stored.
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_specs"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events"), 4);
    // One stored under such an id before keeps saving under it.
    kb_->acquire()->execute("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('old:one', 'O', '{}')");
    save_spec("old:one", kSales);
}

// A file from before kept both pipelines' step lineage under one id; on opening, the rows of
// pipe_sales (their event ids say whose they are) move to its own ids and those of sales stay.
TEST_F(PipelineLineageCommandsTest, StoredStepLineageOfAPipeIdMovesToItsOwnIdsOnOpening) {
    // Writes events in the earlier layout, where the dataset id alone does not tell the two
    // pipelines apart.
    const auto event = [&](const char* event_id, const char* dataset, const char* column, const char* upstream) {
        kb_->acquire()->execute(
            "INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind, upstream_dataset_id) "
            "VALUES (?1, ?2, ?3, 'column_lineage', ?4)",
            {event_id, dataset, column, upstream});
    };
    // Both pipelines have rows under pipe_sales::step::a here; only the event id,
    // cle_spec_pipe_sales_ or cle_spec_sales_, tells the owner. The second row also names a step
    // as upstream, which has to move along with the dataset id.
    event("cle_spec_pipe_sales_0", "pipe_sales::step::a", "sku", "ds_items");
    event("cle_spec_pipe_sales_1", "pipe_sales::step::b", "sku", "pipe_sales::step::a");
    event("cle_spec_sales_0", "pipe_sales::step::a", "id", "ds_orders");
    kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
    // Without this the commands would go on using the base opened before.
    runtime_->app->knowledge_base->set(kb_);

    const auto step = [&](const char* pipeline, const char* id) {
        return ok("get_step_column_lineage", {{"pipelineId", pipeline}, {"stepId", id}});
    };
    EXPECT_EQ(keys(step("pipe_sales", "a")),
              (std::vector<std::string>{"pipe_pipe_sales::step::a sku", "pipe_pipe_sales::step::b sku"}));
    EXPECT_EQ(step("pipe_sales", "b")[0]["upstreamDatasetId"], "pipe_pipe_sales::step::a");
    EXPECT_EQ(keys(step("sales", "a")), std::vector<std::string>{"pipe_sales::step::a id"});
    // Opening again moves nothing twice.
    kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
    runtime_->app->knowledge_base->set(kb_);
    EXPECT_EQ(keys(step("pipe_sales", "a")),
              (std::vector<std::string>{"pipe_pipe_sales::step::a sku", "pipe_pipe_sales::step::b sku"}));
}

TEST_F(PipelineLineageCommandsTest, Errors) {
    EXPECT_EQ(error("refresh_pipeline_lineage", {{"pipelineId", "nope"}}), "pipeline nope not found");
    save_spec("p", kSales);
    kb_->acquire()->execute("UPDATE pipeline_specs SET spec_json = '{not json'");
    // Unlike bad SQL inside a valid spec, a spec that is not JSON makes the refresh fail. Only the
    // presence of a message is checked, not its wording.
    EXPECT_NE(error("refresh_pipeline_lineage", {{"pipelineId", "p"}}), "");
    // The spec has to be read before the earlier events are deleted, or a failed refresh would
    // lose them.
    EXPECT_EQ(count("SELECT count(*) FROM column_lineage_events"), 4) << "a refused refresh keeps the events";
    // With no base set, each of the three commands must answer with the same message. Their
    // arguments are complete, so the missing base is the only reason to refuse.
    runtime_->app->knowledge_base->set(nullptr);
    const std::pair<const char*, Json> calls[] = {
        {"refresh_pipeline_lineage", {{"pipelineId", "p"}}},
        {"get_step_column_lineage", {{"pipelineId", "p"}, {"stepId", "s"}}},
        {"lineage_for_column", {{"datasetId", "d"}, {"columnName", "c"}}},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(error(name, args), "Knowledge base not initialized") << name;
}
