// The snapshot document: exact writing, strict reading with the decoder's messages and positions.
#include "common/json_pull_reader.hpp"
#include "sync/snapshot_document.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace varnoth::testing {
namespace {

std::string read_error(const std::string& text) {
    try {
        sync::read_snapshot_document(text);
    } catch (const JsonReadError& e) {
        return e.what();
    }
    return "<read>";
}

const std::string kEmpty = R"({"datasets":[],"assets":[],"pipeline_specs":[],"dq_rules":[],)"
                           R"("semantic_model_payload":null,"captured_at":"t","actor":"a"})";

TEST(SnapshotDocument, WritesEveryKeyCompactlyAndReadsBackByteForByte) {
    memory::SyncSnapshot s;
    s.captured_at = "2026-03-01T08:15:02.123456789+00:00";
    s.actor = "local_user";
    EXPECT_EQ(sync::write_snapshot_document(s),
              R"({"datasets":[],"assets":[],"pipeline_specs":[],"dq_rules":[],"semantic_model_payload":null,)"
              R"("captured_at":"2026-03-01T08:15:02.123456789+00:00","actor":"local_user"})");

    memory::CatalogDatasetRow d;
    d.dataset_id = "ds";
    d.name = "q\"uote\nline\x01/é";
    d.version = -1;
    d.tags_json = "not json";
    s.datasets.push_back(d);
    memory::PipelineSpecRow p;
    p.pipeline_id = "p";
    s.pipeline_specs.push_back(p);
    const std::string text = sync::write_snapshot_document(s);
    EXPECT_NE(text.find(R"("name":"q\"uote\nline\u0001/é")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("engineTableBinding":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("run_target_id":null)"), std::string::npos);
    const auto back = sync::read_snapshot_document(text);
    EXPECT_EQ(back.datasets.at(0).name, d.name);
    EXPECT_EQ(sync::write_snapshot_document(back), text);
}

TEST(SnapshotDocument, ReadsOptionalFormsAndSkipsUnknownValuesOfAnyDepth) {
    std::string deep(1000, '[');
    deep += std::string(1000, ']');
    const std::string doc = R"({"version":)" + deep +
                            R"(,"datasets":[],"assets":[],"pipeline_specs":[{"pipeline_id":"p","name":"n","spec_json":"{",)"
                            R"("owner":null,"updated_at":"u"},["q","n","s",null,"u"]],"dq_rules":[],"captured_at":"t",)"
                            R"("actor":"a"}  )" "\n";
    const auto s = sync::read_snapshot_document(doc);
    EXPECT_FALSE(s.semantic_model_payload);
    ASSERT_EQ(s.pipeline_specs.size(), 2u);
    EXPECT_FALSE(s.pipeline_specs[1].run_target_id);
    EXPECT_EQ(sync::read_snapshot_document(R"([[],[],[],[],"m","t","a"])").semantic_model_payload, "m");
    const auto d = sync::read_dataset_record(
        R"({"datasetId":"d","name":"n","layer":"l","sinkUri":"s","version":9223372036854775807,"tagsJson":"x",)"
        R"("createdAt":"c","updatedAt":"u"})");
    EXPECT_EQ(d.version, 9223372036854775807);
}

// A conflict of a specification, a rule or the model keeps its sides in these records.
TEST(SnapshotDocument, SpecRuleAndModelRecordsReadBackAndRefuseOtherShapes) {
    memory::PipelineSpecRow spec{"p", "n", "{\"a\":1}", std::nullopt, "u", "rt"};
    const std::string spec_text = sync::write_pipeline_spec_record(spec);
    EXPECT_EQ(spec_text, R"({"pipeline_id":"p","name":"n","spec_json":"{\"a\":1}","owner":null,"updated_at":"u","run_target_id":"rt"})");
    EXPECT_EQ(sync::write_pipeline_spec_record(sync::read_pipeline_spec_record(spec_text)), spec_text);
    EXPECT_FALSE(sync::read_pipeline_spec_record(R"(["p","n","s",null,"u"])").run_target_id);
    const memory::DqRuleRow rule{"r", "n", "{}", "warn", "u"};
    EXPECT_EQ(sync::read_dq_rule_record(sync::write_dq_rule_record(rule)).severity, "warn");
    EXPECT_EQ(sync::write_model_record("{\"m\":\"é\"}"), R"("{\"m\":\"é\"}")");
    EXPECT_EQ(sync::read_model_record(sync::write_model_record("{\"m\":1}")), "{\"m\":1}");

    const std::pair<std::function<void()>, std::string> refused[] = {
        {[] { sync::read_pipeline_spec_record(R"(["p","n","s",null])"); },
         "invalid length 4, expected struct PipelineSpecRow with 6 elements at line 1 column 18"},
        {[] { sync::read_dq_rule_record(R"({"rule_id":"r"})"); }, "missing field `name` at line 1 column 15"},
        {[] { sync::read_model_record("{}"); }, "invalid type: map, expected a string at line 1 column 2"},
        {[] { sync::read_model_record(R"("m" 1)"); }, "trailing characters at line 1 column 5"},
    };
    for (const auto& [read, message] : refused) {
        try {
            read();
            ADD_FAILURE() << "read: " << message;
        } catch (const JsonReadError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(SnapshotDocument, RefusalsNameTheFaultAndWhereReadingStopped) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"5", "invalid type: integer `5`, expected struct SyncSnapshot at line 1 column 1"},
        {R"({"datasets":[]})", "missing field `assets` at line 1 column 15"},
        {R"({"actor":"a"})", "missing field `datasets` at line 1 column 13"},
        {R"({"datasets":[],"datasets":[]})", "duplicate field `datasets` at line 1 column 26"},
        {R"({"semantic_model_payload":null,"semantic_model_payload":null})",
         "duplicate field `semantic_model_payload` at line 1 column 56"},
        {R"({"datasets":null})", "invalid type: null, expected a sequence at line 1 column 16"},
        {R"({"datasets":[{"dataset_id":"d"}]})", "missing field `datasetId` at line 1 column 31"},
        {R"({"assets":[{"assetId":"a"}]})", "missing field `asset_id` at line 1 column 26"},
        {R"({"datasets":[{"datasetId":"d","version":2.0}]})",
         "invalid type: floating point `2.0`, expected i64 at line 1 column 43"},
        {R"({"datasets":[{"datasetId":"d","version":"2"}]})",
         "invalid type: string \"2\", expected i64 at line 1 column 43"},
        {R"({"datasets":[{"datasetId":"d","version":9223372036854775808}]})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 59"},
        {R"({"datasets":[{"datasetId":5}]})", "invalid type: integer `5`, expected a string at line 1 column 27"},
        {R"({"pipeline_specs":[["p","n","s",null]]})",
         "invalid length 4, expected struct PipelineSpecRow with 6 elements at line 1 column 37"},
        {R"([[],[],[],[],null,"t"])", "invalid length 6, expected struct SyncSnapshot with 7 elements at line 1 column 22"},
        {R"([[],[],[],[],null,"t","a","x"])", "trailing characters at line 1 column 26"},
        {kEmpty + " x", "trailing characters at line 1 column " + std::to_string(kEmpty.size() + 2)},
        {R"({"datasets":[)", "EOF while parsing a list at line 1 column 13"},
        {R"({"datasets")", "EOF while parsing an object at line 1 column 11"},
        {R"({"datasets" [)", "expected `:` at line 1 column 13"},
        {R"({datasets:1})", "key must be a string at line 1 column 2"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":-})", "invalid number at line 1 column 7"},
        {R"({"a":x})", "expected value at line 1 column 6"},
        // A second record under one id, whichever form either takes.
        {R"({"datasets":[["d","n","l","s",null,1,null,"[]","c","u",null,null,null,null,null],)"
         R"({"datasetId":"d","name":"m","layer":"l","sinkUri":"s","version":2,"tagsJson":"[]","createdAt":"c",)"
         R"("updatedAt":"u"}]})",
         "duplicate datasetId `d` in `datasets` at line 1 column 195"},
        {R"({"dq_rules":[["r","n","{}","warn","u"],["q","n","{}","warn","u"],["r","n","{}","warn","u"]]})",
         "duplicate rule_id `r` in `dq_rules` at line 1 column 90"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(read_error(text), want) << text;
}

}  // namespace
}  // namespace varnoth::testing
