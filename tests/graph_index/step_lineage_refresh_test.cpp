#include "common/json_float32.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"
#include "pipeline/step_lineage.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace varnoth;

TEST(JsonFloat32, ShortestRoundTripWholeAndNotFinite) {
    const std::pair<float, const char*> cases[] = {
        {0.9f, "0.9"}, {0.7f, "0.7"}, {0.4f, "0.4"}, {1.0f, "1.0"}, {-3.0f, "-3.0"}, {0.125f, "0.125"},
        {std::numeric_limits<float>::quiet_NaN(), "null"}, {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(json_float32(value).dump(), text) << value;
}

TEST(StepLineageRefresh, SqlStepsAreStoredUnderStepDatasetsAndReplaced) {
    varnoth::testing::TempDir dir;
    const KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");
    Json spec = Json::parse(R"({"source_dataset_ids": ["ds_orders"], "nodes": [
        {"id": "a", "kind": "sql", "sql": "SELECT id, amount * 2 AS amount2 FROM raw.orders"}]})");
    EXPECT_EQ(pipeline::refresh_pipeline_step_lineage(kb, "sales", spec), 2);
    auto conn = kb.acquire();
    EXPECT_EQ(conn->query_text("SELECT dataset_id || ' ' || column_name || ' ' || upstream_dataset_id || ' ' || "
                               "transform_kind || ' ' || payload_json FROM column_lineage_events "
                               "WHERE upstream_column = 'amount'"),
              "pipe_sales::step::a amount2 ds_orders sql_projection "
              R"j({"transform_expr":"(amount * 2)","confidence":0.7,"source":"sql_parse","spec_extract":true})j");
    EXPECT_EQ(conn->query_text("SELECT payload_json FROM column_lineage_events WHERE column_name = 'id'"),
              R"({"transform_expr":null,"confidence":0.9,"source":"sql_parse","spec_extract":true})");

    // SQL that no longer parses leaves the step without events.
    spec["nodes"][0]["sql"] = "SELECT id,, FROM";
    EXPECT_EQ(pipeline::refresh_pipeline_step_lineage(kb, "sales", spec), 0);
    EXPECT_EQ(conn->query_int("SELECT count(*) FROM column_lineage_events"), 0);
}
