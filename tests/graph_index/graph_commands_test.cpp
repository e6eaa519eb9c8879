// The schema and catalog graphs, evidence snapshots, the artifact lineage log and the embedding
// surface, through the dispatcher on a temporary knowledge base.
#include "support/kb_command_test.hpp"

#include "graph_index/persistence.hpp"
#include "graph_index/search_documents.hpp"
#include "query_engine/engine.hpp"
#include "sessions/schema_read.hpp"

#include <chrono>
#include <fstream>

using namespace varnoth;
using varnoth::testing::KbCommandTest;
using varnoth::testing::size_error;

namespace {

class GraphCommandsTest : public KbCommandTest {
protected:
    void TearDown() override {
        runtime_->app->active_engine->set(nullptr);
        KbCommandTest::TearDown();
    }
    void exec(const std::string& sql) { kb_->acquire()->execute(sql); }
};

class FailingSchemaEngine : public QueryEngine {
public:
    QueryResult execute_query(std::string_view, const CancelToken&) const override { throw Error("no queries"); }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override {
        throw Error("catalog unreachable");
    }
    std::string_view engine_kind() const override { return "stub"; }
};

// A source that went quiet: its schema read ends only when cancelled.
class QuietSchemaEngine : public FailingSchemaEngine {
public:
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const override {
        cancel.pause(std::chrono::hours(1));
        return {};
    }
};

}  // namespace

TEST_F(GraphCommandsTest, SchemaGraphOverTheEmbeddedEngine) {
    EXPECT_EQ(ok("get_schema_graph"),
              Json::parse(R"({"nodes":[],"edges":[],"summary":"No engine configured. Connect a data source first."})"));

    varnoth::testing::TempDir folder;
    std::ofstream(folder.path() / "orders.csv") << "id,customer_id\n1,7\n";
    std::ofstream(folder.path() / "customers.csv") << "id\n7\n";
    ok("configure_local_engine", {{"path", folder.path().string()}});
    const Json graph = ok("get_schema_graph");
    std::vector<std::string> nodes;
    for (const auto& n : graph["nodes"]) nodes.push_back(n["node"]["kind"].get<std::string>() + ":" + n["node"]["id"].get<std::string>());
    EXPECT_EQ(nodes, (std::vector<std::string>{"table:customers", "column:customers.id", "table:orders",
                                               "column:orders.id", "column:orders.customer_id"}));
    EXPECT_EQ(graph["nodes"][0]["attributes"],
              Json::parse(R"({"column_count":1,"columns":[{"name":"id","data_type":"Int64","nullable":true}]})"));
    EXPECT_EQ(graph["nodes"][1]["attributes"], Json::parse(R"({"data_type":"Int64","nullable":true,"table":"customers"})"));
    ASSERT_EQ(graph["edges"].size(), 4u);
    EXPECT_EQ(graph["edges"][0].dump(),
              R"({"kind":"has_column","from":{"kind":"table","id":"customers"},"to":{"kind":"column","id":"customers.id"},"weight":1.0,"payload":null})");
    EXPECT_EQ(graph["edges"][3].dump(),
              R"({"kind":"soft_fk","from":{"kind":"table","id":"orders"},"to":{"kind":"table","id":"customers"},"weight":0.75,)"
              R"("payload":{"from_column":"customer_id","to_column":"id","reason":"column `customer_id` matches `<customer>_id` pattern"}})");
    EXPECT_EQ(graph["summary"], "2 tables \u00b7 3 columns \u00b7 1 inferred FKs \u00b7 engine local_filesystem");

    // A failing schema read fails the command and leaves the slot free for the next one.
    runtime_->app->active_engine->set(std::make_shared<FailingSchemaEngine>());
    EXPECT_EQ(error("get_schema_graph"), "catalog unreachable");
    set_schema_read_timeout(std::chrono::milliseconds(50));
    runtime_->app->active_engine->set(std::make_shared<QuietSchemaEngine>());
    EXPECT_EQ(error("get_schema_graph"), "Timed out after 50 ms reading the stub schema");
    set_schema_read_timeout(kSchemaReadTimeout);
    runtime_->app->active_engine->set(nullptr);
    EXPECT_EQ(ok("get_schema_graph")["nodes"], Json::array());
}

TEST_F(GraphCommandsTest, CatalogGraphOverSeededRows) {
    EXPECT_EQ(ok("get_catalog_graph")["summary"], "0 datasets \u00b7 0 pipelines \u00b7 0 recent runs");
    exec("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri, version, tags_json, created_at, updated_at, "
         "engine_table_binding) VALUES ('a', 'A', 'bronze', 's3://a', 1, '[]', '2026-01-01', '2026-01-01 00:00:03', NULL), "
         "('b', 'B', 'silver', '', 2, '[]', '2026-01-01', '2026-01-01 00:00:02', 'b_tbl'), "
         "('c', 'C', 'gold', '', 1, '[]', '2026-01-01', '2026-01-01 00:00:01', NULL)");
    exec("INSERT INTO pipeline_specs (pipeline_id, name, spec_json, owner, updated_at) VALUES "
         "('p1', 'Build', '{\"source_dataset_ids\":[\"a\",\"b\",\"a\",5],\"target_dataset_id\":\"zz\"}', 'ana', '2026-01-02'), "
         "('p2', 'Broken', '{', NULL, '2026-01-01')");
    exec("INSERT INTO pipeline_runs (run_id, pipeline_id, mode, status, summary_json, created_at) VALUES "
         "('run_12_bytes', 'p1', 'full', 'success', '{}', '2026-01-03'), "
         "('run_13_bytesx', 'p2', 'full', 'failed', '{}', '2026-01-02'), "
         "('orphan', 'gone', 'full', 'failed', '{}', '2026-01-01')");
    const Json graph = ok("get_catalog_graph");
    ASSERT_EQ(graph["nodes"].size(), 7u);
    EXPECT_EQ(graph["nodes"][1]["attributes"],
              Json::parse(R"({"layer":"silver","sink_uri":"","engine_table_binding":"b_tbl","version":2,"updated_at":"2026-01-01 00:00:02"})"));
    EXPECT_EQ(graph["nodes"][3]["attributes"],
              Json::parse(R"({"owner":"ana","updated_at":"2026-01-02","target_dataset_id":"zz","source_dataset_ids":["a","b","a"]})"));
    EXPECT_EQ(graph["nodes"][4]["attributes"],
              Json::parse(R"({"owner":null,"updated_at":"2026-01-01","target_dataset_id":null,"source_dataset_ids":[]})"));
    EXPECT_EQ(graph["nodes"][5]["label"], "run_12_bytes \u00b7 success");
    EXPECT_EQ(graph["nodes"][6]["label"], "run_13_byt\u2026 \u00b7 failed");
    std::vector<std::string> edges;
    for (const auto& e : graph["edges"])
        edges.push_back(e["kind"].get<std::string>() + " " + e["from"]["id"].get<std::string>() + "->" + e["to"]["id"].get<std::string>());
    EXPECT_EQ(edges, (std::vector<std::string>{"pipeline_consumes a->p1", "pipeline_consumes b->p1",
                                               "pipeline_consumes a->p1", "run_of_pipeline run_12_bytes->p1",
                                               "run_of_pipeline run_13_bytesx->p2"}));
    EXPECT_EQ(graph["summary"], "3 datasets \u00b7 2 pipelines \u00b7 3 recent runs");
}

TEST_F(GraphCommandsTest, EvidenceSnapshotsRecordedAndListed) {
    EXPECT_EQ(ok("get_pipeline_evidence_snapshot", {{"snapshotId", "eps_1"}}), nullptr);
    for (const char* query : {"first", "second"}) {
        graph_index::EvidenceRequest request;
        request.question = query;
        graph_index::record_evidence_pack_snapshot(*kb_, "eps_1", "c1", "generate_sql",
                                                   graph_index::assemble_evidence_pack(request));
    }
    graph_index::record_evidence_pack_snapshot(*kb_, "eps_2", "c2", "nl_pipeline_draft", {});
    const Json row = ok("get_pipeline_evidence_snapshot", {{"snapshotId", "eps_1"}});
    EXPECT_EQ(row["query"], "second");
    // A pack without statistics is stored without their keys.
    EXPECT_EQ(row["pack_json"],
              R"({"query":"second","nodes":[],"edges":[],"pruned_schema_json":"","schema_summary":"","dropped_tables":[]})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_pack_snapshots"), 2);
    EXPECT_EQ(row.size(), 6u);

    for (const auto& [args, rows] : std::vector<std::pair<Json, std::size_t>>{
             {Json::object(), 2}, {{{"limit", 0}}, 1}, {{{"limit", 10000}}, 2}, {{{"surface", "generate_sql"}}, 1},
             {{{"surface", ""}}, 0}, {{{"surface", nullptr}}, 2}})
        EXPECT_EQ(ok("list_pipeline_evidence_snapshots", args).size(), rows) << args.dump();
}

TEST_F(GraphCommandsTest, LineageEventsStoredWithinThePayloadLimit) {
    const Json event = {{"lineageId", "l1"}, {"stage", "pipeline_spec_drafted"}, {"artifactType", "pipeline_spec"},
                        {"artifactId", "p1"}, {"payloadJson", bytes(262144)}};
    EXPECT_EQ(ok("record_lineage_event", event), nullptr);
    Json too_big = event;
    too_big["payloadJson"] = bytes(262145);
    EXPECT_EQ(error("record_lineage_event", too_big), size_error("lineage_events.payload_json", 262145));
    Json snake = event;
    snake.erase("lineageId");
    snake["lineage_id"] = "l2";
    EXPECT_FALSE(error("record_lineage_event", snake).empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM lineage_events"), 1);

    Json second = event;
    second["payloadJson"] = "not json";
    second["parentLineageId"] = "missing";
    ok("record_lineage_event", second);
    const Json rows = ok("list_lineage_events", {{"artifactType", "pipeline_spec"}, {"artifactId", "p1"}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 8u);
    EXPECT_TRUE(rows[0]["run_id"].is_null());
    for (const auto& [limit, n] : {std::pair{0, 1}, {-3, 1}, {5000, 2}})
        EXPECT_EQ(ok("list_lineage_events", {{"artifactType", "pipeline_spec"}, {"artifactId", "p1"}, {"limit", limit}}).size(),
                  static_cast<std::size_t>(n));
    EXPECT_EQ(ok("list_lineage_events", {{"artifactType", "Pipeline_spec"}, {"artifactId", "p1"}}).size(), 0u);
}

TEST_F(GraphCommandsTest, EmbeddingCommandsFindNothing) {
    exec("INSERT INTO dq_rules (rule_id, name, rule_json, severity) VALUES ('r1', 'nn', '{}', 'warn')");
    exec("INSERT INTO embedding_cache (cache_key, model_id, vector) VALUES ('k1', 'bge-small-en-v1.5', x'00'), "
         "('k2', 'other', x'00')");
    const Json reason_a = ok("backfill_rule_embeddings")["skipped_reason"];
    EXPECT_EQ(ok("backfill_rule_embeddings"), Json({{"embedded", 0}, {"cached_hit", 0}, {"skipped_reason", reason_a}}));
    EXPECT_EQ(ok("backfill_contract_embeddings")["skipped_reason"], reason_a);
    const Json schema_report = ok("backfill_schema_embeddings", {{"schemaJson", "not json"}});
    EXPECT_EQ(schema_report["embedded"], 0);
    EXPECT_NE(schema_report["skipped_reason"], reason_a);
    EXPECT_EQ(ok("get_embedding_status"), Json({{"available", false}, {"model_id", "bge-small-en-v1.5"},
                                                {"cached_vectors", 1}, {"last_error", reason_a}}));
    for (const Json& args : {Json{{"query", "null checks"}, {"k", 20}}, Json{{"query", "   "}}, Json{{"query", "x"}, {"k", 0}}})
        EXPECT_EQ(ok("semantic_search_rules", args), Json::array()) << args.dump();
    EXPECT_EQ(ok("semantic_search_contracts", {{"query", "orders"}}), Json::array());
    EXPECT_FALSE(error("semantic_search_rules", {{"query", "x"}, {"k", -1}}).empty());

    runtime_->app->knowledge_base->set(nullptr);
    for (const char* name : {"backfill_rule_embeddings", "backfill_contract_embeddings", "get_embedding_status"})
        EXPECT_EQ(error(name), "Database not initialized") << name;
    EXPECT_EQ(error("backfill_schema_embeddings", {{"schemaJson", "{}"}}), "Database not initialized");
    EXPECT_EQ(error("semantic_search_rules", {{"query", " "}}), "Knowledge base not initialized");
    EXPECT_EQ(error("semantic_search_contracts", {{"query", "x"}}), "Knowledge base not initialized");
    for (const char* name : {"get_catalog_graph", "list_pipeline_evidence_snapshots"})
        EXPECT_EQ(error(name), "Database not initialized") << name;
}

TEST(SearchDocuments, RuleAndContractTextsAndRunLabels) {
    memory::DqRuleRow rule{"r1", "not_null_orders",
                           R"({"scope":"orders","expectations":[{"expectation":"not_null","column":"id"},{"expectation":"unique"},{"column":"x"},{"expectation":5}]})",
                           "block", ""};
    EXPECT_EQ(graph_index::rule_document_text(rule), "not_null_orders severity=block scope=orders not_null column=id unique column=x");
    rule.rule_json = "{";
    rule.name = "";
    EXPECT_EQ(graph_index::rule_document_text(rule), " severity=block");

    memory::SemanticContractRow contract{"c1", "ds_orders", "1", "draft", "Orders",
                                         R"({"domain":"sales","description":{"purpose":"P","limitations":"L"}})",
                                         std::nullopt, "", ""};
    EXPECT_EQ(graph_index::contract_document_text(contract), "Orders ds_orders domain=sales P L");
    contract.odcs_json = R"({"domain":"sales","description":"plain"})";
    EXPECT_EQ(graph_index::contract_document_text(contract), "Orders ds_orders domain=sales");

    EXPECT_EQ(graph_index::short_run_label("123456789012"), "123456789012");
    EXPECT_EQ(graph_index::short_run_label("1234567890123"), "1234567890\u2026");
    EXPECT_EQ(graph_index::short_run_label("123456789\u00e9xyz"), "123456789\u2026");  // é is not split
}
