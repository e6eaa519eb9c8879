// fetch_evidence_pack over a temporary knowledge base and a scriptable engine, called as the
// endpoint calls its tools.
#include "fake_engine.hpp"
#include "mcp_server/evidence_tool.hpp"
#include "memory/catalog_store.hpp"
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

}  // namespace
}  // namespace varnoth::mcp_server
