// Question-run records and the outcome validation commands.
#include "drafting/outcome_validators.hpp"
#include "memory/proposal_store.hpp"
#include "memory/rows/question_run_rows.hpp"
#include "proposals/question_runs.hpp"
#include "proposals_fixture.hpp"
#include "support/error_of.hpp"

#include <functional>
#include <regex>
#include <set>

namespace varnoth::testing {
namespace {

using memory::QuestionRunStatus;

// An unknown status reads as failed and does not throw, so a row with such a status can still be
// loaded. The match is exact: case and spaces count, and `Ready` and ` ready` read as failed too.
TEST(QuestionRuns, StatusesRoundTripAndEveryOtherTextReadsAsFailed) {
    for (const char* text : {"planning", "ready", "running", "complete", "failed", "blocked"})
        EXPECT_EQ(QuestionRunStatus::parse(text).text(), text);
    for (const char* text : {"completed", "COMPLETE", "Ready", " ready", "", "unknown"})
        EXPECT_EQ(QuestionRunStatus::parse(text).value, QuestionRunStatus::Failed) << text;
}

TEST(QuestionRuns, IdsAreQrAndAVersionFourUuid) {
    // The fixed 4 is the version digit of the UUID, and the digit from 8, 9, a, b carries its
    // variant. regex_match must cover the whole id, so anything before `qr_` or after the last
    // group fails.
    const std::regex form("qr_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = proposals::new_question_run_id();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 50u);
}

TEST(QuestionRuns, ArgumentRecordsReadStrictly) {
    // A null status counts as absent and an unknown key is ignored. What is refused is a missing
    // required field, here question, and a value of the wrong type, such as the number 3 for a
    // status.
    auto args = memory::RecordQuestionRunArgs::from_json(
        {{"workspace_id", "ws"}, {"question", "q"}, {"status", nullptr}, {"estimated_bytes", 5}, {"other", 1}});
    EXPECT_FALSE(args.status);
    EXPECT_EQ(args.estimated_bytes, 5);
    EXPECT_THROW(memory::RecordQuestionRunArgs::from_json({{"workspace_id", "ws"}}), Error);
    EXPECT_THROW(memory::FinalizeQuestionRunArgs::from_json({{"question_run_id", "qr"}, {"status", 3}}), Error);
    EXPECT_EQ(memory::FinalizeQuestionRunArgs::from_json({{"question_run_id", "qr"}, {"status", "ready"}}).status,
              "ready");
}

using QuestionRunRows = ProposalsTest;

TEST_F(QuestionRunRows, StoredRowsReadBackByPositionWithEveryKey) {
    exec("INSERT INTO question_runs (question_run_id, workspace_id, question, status, started_at_ms) "
         "VALUES ('qr_a', 'ws', 'why?', 'blocked', 12)");
    // Without a column list the values follow the order of the table's columns, so a new or moved
    // column breaks this line. Neighbouring numbers differ, 10 and 20, 1 and 2, so that two
    // swapped columns would show. `done` is no known status and reads as failed.
    exec("INSERT INTO question_runs VALUES ('qr_b', 'ws', 'run', 'q', 'select 1', 'snap', 10, 20, 'done', 'e', 1, 2)");
    auto conn = kb_->acquire();
    // row_to_question_run reads by position, so this list must keep the order that function
    // expects. Sorting by id puts qr_a first.
    auto rows = conn->query("SELECT question_run_id, workspace_id, agent_run_id, question, sql_text, "
                            "evidence_pack_snapshot_id, estimated_bytes, bytes_scanned, status, error, started_at_ms, "
                            "finished_at_ms FROM question_runs ORDER BY question_run_id");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(memory::row_to_question_run(rows).to_json().dump(),
              R"({"question_run_id":"qr_a","workspace_id":"ws","agent_run_id":null,"question":"why?","sql_text":null,)"
              R"("evidence_pack_snapshot_id":null,"estimated_bytes":null,"bytes_scanned":null,"status":"blocked",)"
              R"("error":null,"started_at_ms":12,"finished_at_ms":null})");
    ASSERT_TRUE(rows.next());
    const auto full = memory::row_to_question_run(rows);
    EXPECT_EQ(full.status.value, QuestionRunStatus::Failed);
    EXPECT_EQ(full.bytes_scanned, 20);
    EXPECT_EQ(full.finished_at_ms, 2);
    EXPECT_EQ(full.agent_run_id, "run");
}

TEST(DashboardDocuments, ErrorCodesInRuleOrder) {
    auto widgets = [](int n, const std::string& sql = "select 1") {
        Json list = Json::array();
        for (int i = 0; i < n; ++i) list.push_back({{"id", "w" + std::to_string(i)}, {"sql", sql}, {"title", "T"}});
        return list;
    };
    auto doc = [](const Json& version, const Json& list) { return Json{{"version", version}, {"widgets", list}}.dump(); };
    // A text may break several rules, and the first in order is reported: `{"widgets":[]}` has an
    // empty list too, but the version is checked first. The version must be an integer, so 2.0 and
    // "2" count as missing, while an integer such as 3 is unsupported. Widgets are numbered from
    // 0, and the first one in the `widget_1_not_object` row has an empty sql that passes.
    const std::pair<std::string, std::string> cases[] = {
        {"[]", "root_must_be_object"},
        {R"({"widgets":[]})", "missing_version"},
        {doc(2.0, widgets(1)), "missing_version"},
        {doc("2", widgets(1)), "missing_version"},
        {doc(3, widgets(1)), "unsupported_version:3"},
        {doc(-2, widgets(1)), "unsupported_version:-2"},
        {R"({"version":2})", "missing_widgets"},
        {doc(2, Json::object()), "widgets_must_be_array"},
        {doc(2, Json::array()), "widgets_empty"},
        {doc(2, widgets(65)), "widgets_too_many"},
        {doc(2, Json::array({{{"id", "a"}, {"sql", ""}, {"title", "t"}}, 5})), "widget_1_not_object"},
        {doc(2, Json::array({{{"id", " "}, {"sql", ""}, {"title", "t"}}})), "widget_0_invalid_id"},
        {doc(2, Json::array({{{"id", "a"}, {"sql", 1}, {"title", "t"}}})), "widget_0_invalid_sql"},
        {doc(2, widgets(1, std::string(200'001, 'x'))), "widget_0_sql_too_long"},
        {doc(2, Json::array({{{"id", "a"}, {"sql", ""}, {"title", ""}}})), "widget_0_invalid_title"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(error_of([&] { validate_and_normalize_dashboard_document_v2(text); }), code) << code;
    EXPECT_EQ(error_of([] { validate_and_normalize_dashboard_document_v2("{"); }).rfind("invalid_json:", 0), 0u);
    // Both limits are inclusive, and this document sits on both at once: 64 widgets with 200,000
    // characters of sql each. The table goes one step over each.
    EXPECT_NO_THROW(validate_and_normalize_dashboard_document_v2(doc(2, widgets(64, std::string(200'000, 'x')))));
}

// The documents are written by a model and read within the bound of its answers: a million values.
TEST(OutcomeDocuments, PastTheValuesOfAModelAnswerAreRefused) {
    // One zero and 2^20 more make 1,048,577 values, one over the limit before the rest of the
    // document is counted.
    std::string pad = "[0";
    for (int i = 0; i < (1 << 20); ++i) pad += ",0";
    pad += "]";
    const std::string too_many = "JSON document holds more than 1048576 values";
    const std::string widget = R"([{"id":"w","sql":"select 1","title":"T"}])";
    const std::string dashboard = R"({"version":2,"widgets":)" + widget;
    const std::string gate = R"({"promotion_id":"p","dq_gate":{})";
    const std::string mapping =
        R"({"mapping_id":"m","version":1,"source":{"dataset_id":"a"},"target":{"dataset_id":"b"},"transforms":[1])";
    struct Case {
        const char* label;
        std::function<void(const std::string&)> validate;
        std::string document;  // without its closing brace
        std::string prefix;
    };
    const Case cases[] = {
        {"dashboard", [](const std::string& t) { validate_and_normalize_dashboard_document_v2(t); }, dashboard,
         "invalid_json:"},
        {"dq gate", [](const std::string& t) { validate_dq_gate_spec(t); }, gate, "dq_gate_invalid_json:"},
        {"mapping", [](const std::string& t) { validate_mapping_spec_v1(t); }, mapping, "mapping_spec_invalid_json:"},
    };
    for (const Case& c : cases) {
        // The document must pass without the padding first; otherwise the error below might come
        // from the document itself. The closing brace is added here because the padding goes in
        // before it as one more key.
        EXPECT_NO_THROW(c.validate(c.document + "}")) << c.label;
        EXPECT_EQ(error_of([&] { c.validate(c.document + R"(,"pad":)" + pad + "}"); }), c.prefix + too_many) << c.label;
    }
}

using LayoutSnapshots = ProposalsTest;

TEST_F(LayoutSnapshots, ListNewestFirstWithAClampedLimitAndReadOneById) {
    // 520 rows exceed the cap of 500, so the size below shows the cap. Row i is stamped i minutes
    // after a common start, which makes snap_520 the newest.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 520) "
         "INSERT INTO layout_snapshots (snapshot_id, spec_hash, configuration, recipe_json, created_at) "
         "SELECT 'snap_' || i, 'h', '{}', '{}', datetime('2020-01-01', '+' || i || ' minutes') FROM n");
    EXPECT_EQ(memory::list_layout_snapshots(*kb_, 0).size(), 1u);
    const auto all = memory::list_layout_snapshots(*kb_, 1000);
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all[0].snapshot_id, "snap_520");
    EXPECT_EQ(Json(all[0]).dump(),
              R"({"snapshot_id":"snap_520","spec_hash":"h","configuration":"{}","recipe_json":"{}","proposal_id":null,)"
              R"("dashboard_id":null,"created_at":")" + all[0].created_at + R"("})");
    EXPECT_TRUE(memory::get_layout_snapshot(*kb_, "snap_7"));
    // Ids are matched with case, and one not found gives an empty result. An id over the size
    // limit is an error instead.
    EXPECT_FALSE(memory::get_layout_snapshot(*kb_, "SNAP_7"));
    EXPECT_EQ(error_of([&] { memory::get_layout_snapshot(*kb_, bytes(kLimit + 1)); }),
              size_error("layout_snapshots.lookup_id", kLimit + 1));
}

using ValidationCommands = ProposalsTest;

TEST_F(ValidationCommands, DqGateSpecs) {
    auto gate = [](const std::string& json) { return Json{{"dqGateJson", json}}; };
    struct Case {
        const char* json;
        // With `ok` set this is the dumped result, otherwise the error text.
        const char* result_or_error;
        bool ok;
    };
    // promotion_id and status are trimmed before they are judged. Evidence counts strings that are
    // not blank, so `["a"," ",3]` counts 1 and `["  "]` counts 0, which a failing gate may not
    // have. A status that is absent or not a string reads as unknown, but an unlisted string, such
    // as `Pass` with a capital, is refused.
    const Case cases[] = {
        {R"({"promotion_id":" p ","dq_gate":{}})", R"({"promotion_id":"p","status":"unknown","evidence_count":0})", true},
        {R"({"promotion_id":"p","dq_gate":{"status":" fail ","evidence_ids":["a"," ",3]}})",
         R"({"promotion_id":"p","status":"fail","evidence_count":1})", true},
        {R"({"promotion_id":"p","dq_gate":{"status":"fail","evidence_ids":["  "]}})", "dq_gate_fail_requires_evidence",
         false},
        {R"({"promotion_id":"p","dq_gate":{"status":"Pass"}})", "dq_gate_invalid_status", false},
        {R"({"promotion_id":"p","dq_gate":{"status":5}})", R"({"promotion_id":"p","status":"unknown","evidence_count":0})",
         true},
        {R"({"promotion_id":"p","dq_gate":[]})", "dq_gate_payload_missing_dq_gate", false},
        {R"({"promotion_id":"  ","dq_gate":{}})", "dq_gate_missing_promotion_id", false},
        {"[]", "dq_gate_root_must_be_object", false},
    };
    for (const Case& c : cases) {
        if (c.ok) EXPECT_EQ(ok("validate_dq_gate_spec", gate(c.json)).dump(), c.result_or_error) << c.json;
        else EXPECT_EQ(error("validate_dq_gate_spec", gate(c.json)), c.result_or_error) << c.json;
    }
    EXPECT_EQ(error("validate_dq_gate_spec", gate("nope")).rfind("dq_gate_invalid_json:", 0), 0u);
}

TEST_F(ValidationCommands, MappingSpecs) {
    // A valid spec is changed by a JSON merge patch: objects merge key by key, arrays are replaced
    // whole, and a null removes its key. So `{"version":null}` tests a missing version, and
    // `{"target":{"dataset_id":""}}` replaces the one nested value.
    auto spec = [](const std::string& patch) {
        Json doc = {{"mapping_id", " m "}, {"version", 1}, {"source", {{"dataset_id", " a "}}},
                    {"target", {{"dataset_id", "b"}}}, {"transforms", Json::array({1})}};
        doc.merge_patch(Json::parse(patch));
        return Json{{"mappingSpecJson", doc.dump()}};
    };
    // The unpatched spec shows that ` m ` and ` a ` are trimmed and that the strategy defaults to
    // `append`.
    EXPECT_EQ(ok("validate_mapping_spec", spec("{}")).dump(),
              R"({"mapping_id":"m","source_dataset_id":"a","target_dataset_id":"b","transform_count":1,)"
              R"("merge_strategy":"append"})");
    EXPECT_EQ(ok("validate_mapping_spec", spec(R"({"merge":{"strategy":" scd2 "}})"))["merge_strategy"], "scd2");
    // 256 transforms are the most allowed. One more is pushed afterwards, so the same list serves
    // for the refusal in the table.
    Json many = Json::array();
    for (int i = 0; i < 256; ++i) many.push_back(i);
    EXPECT_EQ(ok("validate_mapping_spec", spec(Json{{"transforms", many}}.dump()))["transform_count"], 256);
    many.push_back(256);
    // A version must be an integer of at least 1, so 1.0 is refused although its value is 1.
    // 18446744073709551615 is 2^64 - 1, which does not fit a signed 64-bit integer, and is refused
    // as well.
    const std::pair<std::string, const char*> errors[] = {
        {Json{{"transforms", many}}.dump(), "mapping_spec_transforms_too_many"},
        {R"({"transforms":[]})", "mapping_spec_transforms_empty"},
        {R"({"transforms":{}})", "mapping_spec_transforms_must_be_array"},
        {R"({"merge":{"strategy":"merge"}})", "mapping_spec_invalid_merge_strategy"},
        {R"({"version":0})", "mapping_spec_invalid_version"},
        {R"({"version":1.0})", "mapping_spec_invalid_version"},
        {R"({"version":-1})", "mapping_spec_invalid_version"},
        {R"({"version":18446744073709551615})", "mapping_spec_invalid_version"},
        {R"({"version":null})", "mapping_spec_invalid_version"},
        {R"({"target":{"dataset_id":""}})", "mapping_spec_missing_target_dataset_id"},
        {R"({"source":null})", "mapping_spec_missing_source_dataset_id"},
        {R"({"mapping_id":7})", "mapping_spec_missing_mapping_id"},
    };
    for (const auto& [patch, code] : errors) EXPECT_EQ(error("validate_mapping_spec", spec(patch)), code) << patch;
    // An array root and broken JSON are passed in directly, as spec starts from an object and
    // dumps well-formed text.
    EXPECT_EQ(error("validate_mapping_spec", {{"mappingSpecJson", "[1]"}}), "mapping_spec_root_must_be_object");
    EXPECT_EQ(error("validate_mapping_spec", {{"mappingSpecJson", "{"}}).rfind("mapping_spec_invalid_json:", 0), 0u);
}

}  // namespace
}  // namespace varnoth::testing
