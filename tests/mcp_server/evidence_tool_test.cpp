// fetch_evidence_pack over a temporary knowledge base and a scriptable engine, called as the
// endpoint calls its tools.
#include "fake_engine.hpp"
#include "mcp_server/evidence_tool.hpp"
#include "index_glue/sketch_storage.hpp"
#include "memory/catalog_store.hpp"
#include "memory/column_sketch_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::mcp_server {
namespace {

using varnoth::testing::FakeEngine;

class EvidenceToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
        state_.knowledge_base = std::make_shared<Guarded<KnowledgeBaseRef>>(kb_);
        state_.active_engine = std::make_shared<Guarded<EngineRef>>();
    }
    void dataset(const std::string& id, const std::string& name, const std::string& tags_json) {
        memory::CatalogDatasetInput in;
        in.dataset_id = id;
        in.name = name;
        in.layer = "gold";
        in.sink_uri = "file:///lake/" + name;
        in.tags_json = tags_json;
        memory::upsert_catalog_dataset(*kb_, in);
    }
    void engine(FakeEngine::SchemaFn schema) {
        state_.active_engine->set(std::make_shared<FakeEngine>("fake", FakeEngine::QueryFn{}, std::move(schema)));
    }
    // The pack of a successful call.
    Json pack(const Json& args) {
        Json result = fetch_evidence_pack(state_, args);
        EXPECT_EQ(result["isError"], false) << result.dump();
        return Json::parse(result["content"][0]["text"].get<std::string>());
    }
    static std::set<std::string> dataset_nodes(const Json& pack) {
        std::set<std::string> ids;
        for (const Json& n : pack["nodes"])
            if (n["node"].dump().find("ds_") != std::string::npos) ids.insert(n["node"].dump());
        return ids;
    }
    int code_of(const Json& args) {
        try {
            fetch_evidence_pack(state_, args);
        } catch (const RpcError& e) {
            return e.code;
        }
        return 0;
    }

    varnoth::testing::TempDir dir_;
    std::shared_ptr<KnowledgeBase> kb_;
    ToolState state_;
};

TEST_F(EvidenceToolTest, ArgumentsAreCheckedBeforeTheToolRuns) {
    const std::vector<Json> refused = {
        Json::object(), {{"query", 5}}, {{"query", "q"}, {"max_nodes", -1}}, {{"query", "q"}, {"max_nodes", "5"}},
        {{"query", "q"}, {"max_nodes", 1.5}}, {{"query", "q"}, {"tags", "layer:gold"}}, {{"query", "q"}, {"tags", {1}}},
        {{"query", "q"}, {"workspace_id", 3}},
    };
    for (const Json& args : refused) EXPECT_EQ(code_of(args), kInvalidParams) << args.dump();
    EXPECT_EQ(code_of({{"query", "q"}, {"max_nodes", nullptr}, {"tags", nullptr}, {"workspace_id", nullptr}}), 0);
}

TEST_F(EvidenceToolTest, WithoutAKnowledgeBaseTheAnswerIsAnErrorResult) {
    state_.knowledge_base->set(nullptr);
    Json result = fetch_evidence_pack(state_, {{"query", "q"}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "knowledge base not initialized yet");
}

TEST_F(EvidenceToolTest, EmptyCatalogueAndNoEngineStillGiveAPack) {
    Json p = pack({{"query", "  monthly users  "}});
    EXPECT_EQ(p["query"], "  monthly users  ") << "the question is not trimmed";
    EXPECT_EQ(p["pruned_schema_json"], "");
    for (const char* key : {"query", "nodes", "edges", "pruned_schema_json", "schema_summary", "dropped_tables"})
        EXPECT_TRUE(p.contains(key)) << key;
}

TEST_F(EvidenceToolTest, TheEngineSchemaIsPrunedAndAFailingEngineIsNoError) {
    engine([] {
        return SchemaInfo{{TableInfo{"orders", {ColumnInfo{"id", "BIGINT", false, {}, {}}}},
                           TableInfo{"audit_log", {ColumnInfo{"note", "TEXT", true, {}, {}}}}},
                          std::string("fake")};
    });
    Json p = pack({{"query", "orders"}});
    EXPECT_NE(p["pruned_schema_json"].get<std::string>().find("\"orders\""), std::string::npos);
    EXPECT_EQ(p["dropped_tables"], Json({"audit_log"}));

    engine([]() -> SchemaInfo { throw Error("connection refused"); });
    p = pack({{"query", "orders"}});
    EXPECT_EQ(p["pruned_schema_json"], "");
}

TEST_F(EvidenceToolTest, TagsKeepOnlyDatasetsCarryingAllOfThem) {
    dataset("ds_gold_fin", "revenue", R"(["layer:gold","owner:fin"])");
    dataset("ds_gold", "revenue_daily", R"(["layer:gold"])");
    dataset("ds_untagged", "revenue_raw", "not json");
    const size_t all = dataset_nodes(pack({{"query", "revenue"}})).size();
    ASSERT_EQ(all, 3u);
    EXPECT_EQ(dataset_nodes(pack({{"query", "revenue"}, {"tags", Json::array()}})).size(), all) << "empty is no filter";
    EXPECT_EQ(dataset_nodes(pack({{"query", "revenue"}, {"tags", {"layer:gold"}}})).size(), 2u);
    auto only = dataset_nodes(pack({{"query", "revenue"}, {"tags", {"owner:fin", "layer:gold"}}}));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_NE(only.begin()->find("ds_gold_fin"), std::string::npos);
    EXPECT_TRUE(dataset_nodes(pack({{"query", "revenue"}, {"tags", {"tier:platinum"}}})).empty());
}

TEST_F(EvidenceToolTest, TheNodeBudgetDefaultsTo48) {
    for (int i = 0; i < 60; ++i) dataset("ds_" + std::to_string(i), "sales_" + std::to_string(i), "[]");
    EXPECT_EQ(pack({{"query", "sales"}})["nodes"].size(), 48u);
    EXPECT_EQ(pack({{"query", "sales"}, {"max_nodes", 0}})["nodes"].size(), 48u);
    EXPECT_EQ(pack({{"query", "sales"}, {"max_nodes", 5}})["nodes"].size(), 5u);
}

class EvidenceStatisticsTest : public EvidenceToolTest {
protected:
    void SetUp() override {
        EvidenceToolTest::SetUp();
        engine([] {
            return SchemaInfo{{TableInfo{"orders", {ColumnInfo{"id", "BIGINT", false, {}, {}}}},
                               TableInfo{"customers", {ColumnInfo{"id", "BIGINT", false, {}, {}}}}},
                              std::string("fake")};
        });
        dataset("ds_old", "orders", "[]");
        dataset("ds_new", "Orders", "[]");
        dataset("ds_cust", "customers", "[]");
        // ds_new is the most recently updated of the two that share a lower-cased name.
        kb_->acquire()->execute("UPDATE catalog_datasets SET updated_at = CASE dataset_id WHEN 'ds_old' THEN "
                                "'2026-01-01 00:00:00' ELSE '2026-02-01 00:00:00' END");
        sketch("default", "ds_old", "old_col");
        sketch("default", "ds_new", "new_col");
        sketch("other", "ds_new", "other_ws_col");
        freq("default", "ds_cust", "segment");
        memory::ColumnSketchRow broken;
        broken.workspace_id = "default";
        broken.dataset_id = "ds_cust";
        broken.column_name = "id";
        broken.sketch_kind = "hll";
        broken.sketch_blob = {0xde, 0xad};
        memory::upsert_column_sketch_rows(*kb_, {broken});
    }
    void sketch(const std::string& workspace, const std::string& dataset_id, const std::string& column) {
        StoredColumnSketch row;
        row.workspace_id = workspace;
        row.dataset_id = dataset_id;
        row.column_name = column;
        row.sketch = zolan_index::sketch::ColumnSketch(column, "BIGINT");
        for (const char* v : {"1", "2", "2"}) row.sketch.observe(std::string_view(v));
        upsert_column_sketches(*kb_, {row});
    }
    void freq(const std::string& workspace, const std::string& dataset_id, const std::string& column) {
        StoredColumnFreq row;
        row.workspace_id = workspace;
        row.dataset_id = dataset_id;
        row.column_name = column;
        row.sketch = zolan_index::sketch::ColumnFreq::with_capacity(column, "TEXT", 3);
        for (const char* v : {"smb", "smb", "ent"}) row.sketch.observe(std::string_view(v));
        upsert_column_freqs(*kb_, {row});
    }
    static std::vector<std::string> columns(const Json& list) {
        std::vector<std::string> out;
        for (const Json& s : list) out.push_back(s["column"]);
        return out;
    }
};

TEST_F(EvidenceStatisticsTest, NewerDatasetWinsANameAndABadBlobCostsOnlyItsKind) {
    Json p = pack({{"query", "orders customers"}});
    ASSERT_TRUE(p.contains("column_sketches")) << p.dump();
    EXPECT_EQ(columns(p["column_sketches"]["orders"]), std::vector<std::string>{"new_col"});
    EXPECT_FALSE(p["column_sketches"].contains("customers")) << "its one sketch does not decode";
    EXPECT_EQ(columns(p["column_freqs"]["customers"]), std::vector<std::string>{"segment"});
}

TEST_F(EvidenceStatisticsTest, TheWorkspaceDecidesWhichSketchesAreRead) {
    EXPECT_EQ(columns(pack({{"query", "orders"}, {"workspace_id", "other"}})["column_sketches"]["orders"]),
              std::vector<std::string>{"other_ws_col"});
    Json empty_workspace = pack({{"query", "orders"}, {"workspace_id", ""}});
    EXPECT_FALSE(empty_workspace.contains("column_sketches"));
    EXPECT_FALSE(empty_workspace.contains("column_freqs"));
}

}  // namespace
}  // namespace varnoth::mcp_server
