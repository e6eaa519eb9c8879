/*
 * Checks that malformed dataset and connection ids in a pipeline spec come back as issues, and
 * that a dataset's lake layer is read from the catalog. The shape cases need no database: each
 * spec is validated and the result compared as JSON text. The layer case builds a fresh knowledge
 * base in a temporary directory and writes the catalog rows directly.
 */
#include "pipeline/spec_shape.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

namespace varnoth::pipeline {
namespace {

TEST(SpecShape, IdentifierIssues) {
    // One byte past the limit of 128 that the expected message names.
    const std::string long_id(129, 'x');
    const struct {
        const char* label;
        Json spec;
        const char* issues;
    } cases[] = {
        {"sources", Json::parse(R"j({"source_dataset_ids": [5, "", "ok", "a\tb"]})j"),
         R"j({"issues":[{"severity":"error","code":"source_dataset_id.not_string","message":"source_dataset_ids[0] must be a string","path":"source_dataset_ids[0]"},)j"
         R"j({"severity":"error","code":"source_dataset_id.invalid","message":"DatasetId must not be empty","path":"source_dataset_ids[1]"},)j"
         R"j({"severity":"error","code":"source_dataset_id.invalid","message":"DatasetId contains invalid characters (control chars or NUL)","path":"source_dataset_ids[3]"}]})j"},
        {"target and connection", Json{{"target_dataset_id", long_id}, {"default_connection_id", "c\n"}},
         R"j({"issues":[{"severity":"error","code":"target_dataset_id.invalid","message":"DatasetId is 129 bytes (max 128)","path":"target_dataset_id"},)j"
         R"j({"severity":"error","code":"default_connection_id.invalid","message":"ConnectionId contains invalid characters (control chars or NUL)","path":"default_connection_id"}]})j"},
        {"empty and non-text values are not checked",
         Json::parse(R"j({"source_dataset_ids": "x", "target_dataset_id": "", "default_connection_id": 5})j"),
         R"j({"issues":[]})j"},
        {"not an object", Json::array(), R"j({"issues":[]})j"},
    };
    // Comparing the dumped text also pins the order of the issues and of the keys inside each one.
    for (const auto& c : cases) EXPECT_EQ(to_json(validate_spec_shape(c.spec)).dump(), c.issues) << c.label;

    // The long id gives the one error and the warning is appended after it, so the summary lists
    // the error first, leaves out the paths and joins the two with a semicolon.
    SpecValidation v = validate_spec_shape(Json{{"target_dataset_id", long_id}});
    v.push_warning("medallion.propagation", "target_layer", "w");
    EXPECT_TRUE(v.has_errors());
    EXPECT_EQ(v.summary(), "target_dataset_id.invalid: DatasetId is 129 bytes (max 128); medallion.propagation: w");
}

TEST(SpecShape, FetchLayerReadsTheCatalog) {
    varnoth::testing::TempDir dir;
    const KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");
    {
        auto conn = kb.acquire();
        // " Gold" shows that blanks and case are ignored. "staging" names no known layer, so it
        // reads as nullopt, just as a dataset without a row does.
        for (const auto& [id, layer] : {std::pair{"gold_ds", " Gold"}, std::pair{"staging_ds", "staging"}})
            conn->execute("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES (?1, ?1, ?2, '')",
                          {std::string(id), std::string(layer)});
    }
    EXPECT_EQ(fetch_layer(kb, "gold_ds"), catalog::LakeLayer::Gold);
    EXPECT_EQ(fetch_layer(kb, "staging_ds"), std::nullopt);
    EXPECT_EQ(fetch_layer(kb, "unknown"), std::nullopt);
}

}  // namespace
}  // namespace varnoth::pipeline
