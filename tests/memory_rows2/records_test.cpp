// Each record read from an in-memory row by column name and written as JSON, compared with a
// hand-written golden text; then the records that differ: the catalog detail, the records read
// back from JSON and the run target, whose secrets never reach its JSON.
#include "zolan_desktop/memory/row_record.hpp"
#include "zolan_desktop/memory/rows/catalog_rows.hpp"
#include "zolan_desktop/memory/rows/column_lineage_rows.hpp"
#include "zolan_desktop/memory/rows/contract_monitor_rows.hpp"
#include "zolan_desktop/memory/rows/dashboard_rows.hpp"
#include "zolan_desktop/memory/rows/governance_rows.hpp"
#include "zolan_desktop/memory/rows/pipeline_run_rows.hpp"
#include "zolan_desktop/memory/rows/pipeline_spec_rows.hpp"
#include "zolan_desktop/memory/rows/run_target_rows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace varnoth::memory {
namespace {

using Null = MemoryRow::Null;
using ::testing::HasSubstr;

// One row of the golden table. The record type appears only inside read_and_write, so cases for
// unrelated record types fit in one vector and one loop can run them all.
struct RecordCase {
    std::string record;
    // Columns are looked up by name, so a row may hold more than its record reads.
    // PipelineSpecRow's case carries default_connection_id, for example, and its golden text has
    // no such key.
    MemoryRow row;
    // Compared as text, character by character: key names, key order, explicit nulls and number
    // format are all part of the expectation.
    std::string golden;
    // Takes the row as a RowView and returns the finished JSON text. Reading and writing are
    // tested as one step, so a mismatch can come from either half.
    std::function<std::string(const RowView&)> read_and_write;
};

// Builds a case for record type R. The case takes its name from R's own schema, so a failure is
// reported under the name the record declares and no second list of names has to be kept.
template <Record R>
RecordCase record_case(MemoryRow row, std::string golden) {
    // The lambda captures nothing: R is fixed when the template is instantiated, and the row
    // arrives as an argument. Json is built from the record itself, so the test goes through the
    // same conversion as any code that assigns a record to a Json.
    return {R::schema().name, std::move(row), std::move(golden),
            [](const RowView& r) { return Json(read_record<R>(r)).dump(); }};
}

// A full catalog row with all fifteen columns, four of them Null. A Null column is present without
// a value, which differs from a column that is absent. Each call returns a new row, so a test can
// erase a column without disturbing the others.
MemoryRow catalog_dataset_row() {
    return {{"dataset_id", "ds_orders"}, {"name", "Orders"}, {"layer", "silver"},
            {"sink_uri", "file:///lake/orders"}, {"schema_hash", Null{}}, {"version", 3},
            {"owner", "ana"}, {"tags_json", R"(["finance"])"}, {"created_at", "2024-01-01 00:00:00"},
            {"updated_at", "2024-01-02 00:00:00"}, {"catalog_uri", Null{}}, {"warehouse_uri", Null{}},
            {"last_snapshot_id", "snap-9"}, {"open_table_format", "iceberg"},
            {"engine_table_binding", Null{}}};
}

// The JSON expected for catalog_dataset_row(). Keys are camelCase, and the four Null columns are
// written as null instead of being left out. tagsJson is a column holding JSON text, so it stays a
// string with its quotes escaped and does not become an array. The detail test embeds this text
// and the read-back test parses it, so a change here reaches them too.
const char* const kCatalogDatasetJson =
    R"({"datasetId":"ds_orders","name":"Orders","layer":"silver","sinkUri":"file:///lake/orders",)"
    R"("schemaHash":null,"version":3,"owner":"ana","tagsJson":"[\"finance\"]",)"
    R"("createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-02 00:00:00","catalogUri":null,)"
    R"("warehouseUri":null,"lastSnapshotId":"snap-9","openTableFormat":"iceberg","engineTableBinding":null})";

// One case for each record type under test. Key style belongs to the record: CatalogSnapshotRow
// writes assetId, while PublishedAssetRow writes asset_id. Several rows carry a column that their
// record leaves out, such as block_enforced for DqRunReportRow or owner for SavedDashboard; the
// golden text then proves that the extra column neither breaks the read nor leaks into the JSON.
std::vector<RecordCase> record_cases() {
    // Some values pin how numbers are written. Flags stay integers, so is_default 1 gives 1 and
    // not true. A threshold of 10.0 keeps its decimal and does not shrink to 10. The time
    // 1700000000000 needs more than 32 bits. AlertEventRow's value is Null, which shows that a
    // numeric field can be empty as well.
    return {
        record_case<CatalogDatasetRow>(catalog_dataset_row(), kCatalogDatasetJson),
        record_case<PublishedAssetRow>(
            {{"asset_id", "as_1"}, {"dataset_id", "ds_orders"}, {"name", "orders_gold"}, {"sink_uri", "s3://b/o"},
             {"schema_hash", "h1"}, {"version", 1}, {"table_format", Null{}}, {"metadata_pointer", Null{}},
             {"partition_spec_json", R"({"fields":[]})"}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"asset_id":"as_1","dataset_id":"ds_orders","name":"orders_gold","sink_uri":"s3://b/o",)"
            R"("schema_hash":"h1","version":1,"table_format":null,"metadata_pointer":null,)"
            R"("partition_spec_json":"{\"fields\":[]}","created_at":"c","updated_at":"u"})"),
        record_case<CatalogSnapshotRow>(
            {{"id", 4}, {"asset_id", "as_1"}, {"snapshot_id", "s-4"}, {"committed_at_ms", 1700000000000},
             {"parent_snapshot_id", Null{}}, {"summary_json", "{}"}, {"created_at", "c"}},
            R"({"id":4,"assetId":"as_1","snapshotId":"s-4","committedAtMs":1700000000000,)"
            R"("parentSnapshotId":null,"summaryJson":"{}","createdAt":"c"})"),
        record_case<CatalogZonePromotionRow>(
            {{"promotion_id", "pr_1"}, {"dataset_id", "ds_orders"}, {"from_zone", "bronze"}, {"to_zone", "silver"},
             {"from_asset_id", "as_0"}, {"to_asset_id", Null{}}, {"note", Null{}}, {"created_at", "c"}},
            R"({"promotionId":"pr_1","datasetId":"ds_orders","fromZone":"bronze","toZone":"silver",)"
            R"("fromAssetId":"as_0","toAssetId":null,"note":null,"createdAt":"c"})"),
        record_case<IngestRegistrationRow>(
            {{"registration_id", "ir_1"}, {"dataset_id", "ds_orders"}, {"source_id", "src"},
             {"ingest_mode", "incremental"}, {"storage_class", "object_store"}, {"table_format", "delta"},
             {"profile_summary_json", "{}"}, {"sample_pointer", Null{}}, {"last_refresh_at", "r"},
             {"created_at", "c"}, {"updated_at", "u"}},
            R"({"registration_id":"ir_1","dataset_id":"ds_orders","source_id":"src","ingest_mode":"incremental",)"
            R"("storage_class":"object_store","table_format":"delta","profile_summary_json":"{}",)"
            R"("sample_pointer":null,"last_refresh_at":"r","created_at":"c","updated_at":"u"})"),
        record_case<SinkProfileRow>(
            {{"profile_id", "sp_1"}, {"name", "Lake"}, {"is_default", 1}, {"landing_prefix", "s3://l/"},
             {"curated_prefix", "s3://c/"}, {"credentials_ref", Null{}}, {"options_json", "{}"},
             {"created_at", "c"}, {"updated_at", "u"}},
            R"({"profileId":"sp_1","name":"Lake","isDefault":1,"landingPrefix":"s3://l/",)"
            R"("curatedPrefix":"s3://c/","credentialsRef":null,"optionsJson":"{}","createdAt":"c","updatedAt":"u"})"),
        record_case<ColumnLineageEventRow>(
            {{"id", 9}, {"event_id", "ev_1"}, {"dataset_id", "pipe_p1::step::s2"}, {"column_name", "total"},
             {"edge_kind", "derived"}, {"upstream_dataset_id", "pipe_p1::step::s1"}, {"upstream_column", "amount"},
             {"transform_kind", Null{}}, {"run_id", Null{}}, {"payload_json", "{}"}, {"created_at", "c"}},
            R"({"id":9,"eventId":"ev_1","datasetId":"pipe_p1::step::s2","columnName":"total","edgeKind":"derived",)"
            R"("upstreamDatasetId":"pipe_p1::step::s1","upstreamColumn":"amount","transformKind":null,)"
            R"("runId":null,"payloadJson":"{}","createdAt":"c"})"),
        record_case<PipelineSpecRow>(
            {{"pipeline_id", "p1"}, {"name", "Daily"}, {"spec_json", "{}"}, {"owner", Null{}},
             {"updated_at", "u"}, {"run_target_id", "rt_local_stub"}, {"default_connection_id", "ignored"}},
            R"({"pipeline_id":"p1","name":"Daily","spec_json":"{}","owner":null,"updated_at":"u",)"
            R"("run_target_id":"rt_local_stub"})"),
        record_case<DqRuleRow>(
            {{"rule_id", "r1"}, {"name", "not null"}, {"rule_json", "[]"}, {"severity", "block"},
             {"updated_at", "u"}, {"semantic_contract_id", "sc_1"}},
            R"({"rule_id":"r1","name":"not null","rule_json":"[]","severity":"block","updated_at":"u"})"),
        record_case<ScdTemplateRow>(
            {{"template_id", "t1"}, {"name", "Type 2"}, {"template_json", "{}"}, {"updated_at", "u"}},
            R"({"template_id":"t1","name":"Type 2","template_json":"{}","updated_at":"u"})"),
        record_case<SchemaChangeRequestRow>(
            {{"request_id", "scr_1_2"}, {"pipeline_id", "p1"}, {"step_id", "s1"}, {"table_format", "iceberg"},
             {"status", "pending"}, {"proposal_json", "{}"}, {"diff_summary_json", "{}"},
             {"classification", "breaking"}, {"blockers_json", R"(["drop"])"}, {"created_at", "c"},
             {"resolved_at", Null{}}, {"resolved_by", Null{}}},
            R"({"request_id":"scr_1_2","pipeline_id":"p1","step_id":"s1","table_format":"iceberg",)"
            R"("status":"pending","proposal_json":"{}","diff_summary_json":"{}","classification":"breaking",)"
            R"("blockers_json":"[\"drop\"]","created_at":"c","resolved_at":null,"resolved_by":null})"),
        record_case<PipelineRunRow>(
            {{"run_id", "run_1"}, {"pipeline_id", "p1"}, {"mode", "execute"}, {"status", "running"},
             {"summary_json", "{}"}, {"quarantine_partition", Null{}}, {"created_at", "c"},
             {"run_target_id", "rt_gcp_bigquery"}, {"external_job_id", "job-7"}, {"last_polled_at", Null{}},
             {"blocked_by_rule_ids", "r1"}},
            R"({"run_id":"run_1","pipeline_id":"p1","mode":"execute","status":"running","summary_json":"{}",)"
            R"("quarantine_partition":null,"created_at":"c","run_target_id":"rt_gcp_bigquery",)"
            R"("external_job_id":"job-7","last_polled_at":null})"),
        record_case<PipelineRunLogRow>(
            {{"id", 1}, {"run_id", "run_1"}, {"seq", 1}, {"level", "info"}, {"message", "started"},
             {"detail_json", "{}"}, {"created_at", "c"}},
            R"({"id":1,"run_id":"run_1","seq":1,"level":"info","message":"started","detail_json":"{}","created_at":"c"})"),
        record_case<DqRunReportRow>(
            {{"id", 2}, {"run_id", "run_1"}, {"rule_id", "r1"}, {"passed", 1}, {"details_json", "{}"},
             {"created_at", "c"}, {"block_enforced", 0}},
            R"({"id":2,"run_id":"run_1","rule_id":"r1","passed":1,"details_json":"{}","created_at":"c"})"),
        record_case<AnomalyRuleRow>(
            {{"rule_id", "ar_1"}, {"target_pipeline_id", "p1"}, {"metric", "duration_ms"}, {"condition", "gt"},
             {"threshold_value", 1500.5}, {"severity", "warning"}, {"created_at", "c"}},
            R"({"rule_id":"ar_1","target_pipeline_id":"p1","metric":"duration_ms","condition":"gt",)"
            R"("threshold_value":1500.5,"severity":"warning","created_at":"c"})"),
        record_case<AnomalyAlertRow>(
            {{"alert_id", "aa_1"}, {"rule_id", "ar_1"}, {"run_id", "run_1"}, {"message", "m"}, {"created_at", "c"}},
            R"({"alert_id":"aa_1","rule_id":"ar_1","run_id":"run_1","message":"m","created_at":"c"})"),
        record_case<RunTargetRow>(
            {{"run_target_id", "rt_aws_glue"}, {"kind", "aws_glue"}, {"name", "AWS Glue"},
             {"config_json", R"({"configured":false,"region":"us-east-1","job_name":"REPLACE_ME"})"},
             {"updated_at", "u"}},
            R"({"run_target_id":"rt_aws_glue","kind":"aws_glue","name":"AWS Glue",)"
            R"("config_json":"{\"configured\":false,\"region\":\"us-east-1\",\"job_name\":\"REPLACE_ME\"}",)"
            R"("updated_at":"u"})"),
        record_case<DryRunWorkspacePolicyRow>(
            {{"id", 1}, {"temp_prefix_uri", Null{}}, {"retention_ttl_seconds", 86400},
             {"cleanup_policy", "delete_prefix"}, {"allow_temp_writes", 0}, {"updated_at", "u"}},
            R"({"id":1,"temp_prefix_uri":null,"retention_ttl_seconds":86400,"cleanup_policy":"delete_prefix",)"
            R"("allow_temp_writes":0,"updated_at":"u"})"),
        record_case<DryRunTempArtifactRow>(
            {{"artifact_id", "dra_1_2"}, {"pipeline_id", "p1"}, {"uri", "/tmp/x/marker"}, {"created_at", "c"},
             {"expires_at", "2024-01-02T00:00:00Z"}, {"status", "active"}},
            R"({"artifact_id":"dra_1_2","pipeline_id":"p1","uri":"/tmp/x/marker","created_at":"c",)"
            R"("expires_at":"2024-01-02T00:00:00Z","status":"active"})"),
        record_case<GovernancePolicyTagRow>(
            {{"tag_id", "t1"}, {"name", "PII"}, {"description", Null{}}, {"created_at", "c"}},
            R"({"tag_id":"t1","name":"PII","description":null,"created_at":"c"})"),
        record_case<DatasetPolicyTagAssignmentRow>(
            {{"id", 5}, {"dataset_id", "d1"}, {"tag_id", "t1"}, {"column_name", "email"}, {"created_at", "c"}},
            R"({"id":5,"dataset_id":"d1","tag_id":"t1","column_name":"email","created_at":"c"})"),
        record_case<MaskingTransformRow>(
            {{"transform_id", "m1"}, {"name", "Hash"}, {"technique", "sha256"}, {"config_json", "{}"},
             {"pipeline_id", Null{}}, {"created_at", "c"}},
            R"({"transform_id":"m1","name":"Hash","technique":"sha256","config_json":"{}","pipeline_id":null,)"
            R"("created_at":"c"})"),
        record_case<AclGrantRow>(
            {{"grant_id", "g1"}, {"scope", "dataset"}, {"scope_id", "d1"}, {"principal", "ana"}, {"level", "read"},
             {"created_at", "c"}},
            R"({"grant_id":"g1","scope":"dataset","scope_id":"d1","principal":"ana","level":"read","created_at":"c"})"),
        record_case<SavedDashboard>(
            {{"id", 12}, {"name", "Sales"}, {"description", Null{}}, {"configuration", "{}"},
             {"created_at", "c"}, {"collection_id", Null{}}, {"owner", "ana"}},
            R"({"id":12,"name":"Sales","description":null,"configuration":"{}","created_at":"c"})"),
        record_case<DashboardCollectionRow>(
            {{"collection_id", "col_2"}, {"name", "Finance"}, {"description", Null{}}, {"parent_id", "col_1"},
             {"created_at", "c"}},
            R"({"collection_id":"col_2","name":"Finance","description":null,"parent_id":"col_1","created_at":"c"})"),
        record_case<SavedQuestionRow>(
            {{"question_id", "q1"}, {"title", "Revenue?"}, {"dataset_id", Null{}}, {"collection_id", "col_2"},
             {"sql_text", "SELECT 1"}, {"question_spec_json", "{}"}, {"owner", Null{}}, {"created_at", "c"},
             {"updated_at", "u"}},
            R"({"question_id":"q1","title":"Revenue?","dataset_id":null,"collection_id":"col_2",)"
            R"("sql_text":"SELECT 1","question_spec_json":"{}","owner":null,"created_at":"c","updated_at":"u"})"),
        record_case<LogicalViewRow>(
            {{"view_id", "v1"}, {"name", "big_orders"}, {"dataset_id", "ds_orders"},
             {"sql_definition", "SELECT * FROM orders WHERE total > 100"}, {"description", Null{}},
             {"created_at", "c"}, {"updated_at", "u"}},
            R"({"view_id":"v1","name":"big_orders","dataset_id":"ds_orders",)"
            R"("sql_definition":"SELECT * FROM orders WHERE total > 100","description":null,"created_at":"c",)"
            R"("updated_at":"u"})"),
        record_case<SqlLabSavedQueryRow>(
            {{"id", 3}, {"name", "q"}, {"tags_json", "[]"}, {"sql_text", "SELECT 2"},
             {"created_at_ms", 1700000000000}, {"updated_at_ms", 1700000000001}},
            R"({"id":3,"name":"q","tags_json":"[]","sql_text":"SELECT 2","created_at_ms":1700000000000,)"
            R"("updated_at_ms":1700000000001})"),
        record_case<DashboardWidgetCacheHit>(
            {{"widget_id", "w1"}, {"sql_hash", "abc"}, {"schema_signature", "sig"}, {"result_json", "[]"},
             {"ttl_seconds", 3600}, {"hit_count", 3}},
            R"({"widget_id":"w1","sql_hash":"abc","schema_signature":"sig","result_json":"[]","ttl_seconds":3600,)"
            R"("hit_count":3})"),
        record_case<ByocNotebookRow>(
            {{"id", 1}, {"name", "nb"}, {"description", Null{}}, {"cells_json", "[]"}, {"workspace_id", "ws_default"},
             {"created_at", "c"}, {"updated_at", "u"}},
            R"({"id":1,"name":"nb","description":null,"cells_json":"[]","workspace_id":"ws_default",)"
            R"("created_at":"c","updated_at":"u"})"),
        record_case<SchemaSnapshotRow>(
            {{"snapshot_id", "ss_1_2"}, {"profile_key", "pg"}, {"schema_json", R"({"tables":[]})"},
             {"table_count", 0}, {"created_at", "2024-01-01T00:00:00Z"}},
            R"({"snapshot_id":"ss_1_2","profile_key":"pg","schema_json":"{\"tables\":[]}","table_count":0,)"
            R"("created_at":"2024-01-01T00:00:00Z"})"),
        record_case<DataContractRow>(
            {{"contract_id", "dc_1"}, {"dataset_id", "d1"}, {"name", "Orders"}, {"owner", Null{}},
             {"column_expectations_json", "[]"}, {"quality_thresholds_json", "[]"},
             {"freshness_sla_minutes", 60}, {"status", "active"}, {"last_check_result", "unknown"},
             {"last_checked_at", Null{}}, {"last_violations_json", "[]"}, {"created_at", "c"}, {"updated_at", "u"},
             {"migrated_to_semantic_contract_id", "sc_from_dc_dc_1"}},
            R"({"contract_id":"dc_1","dataset_id":"d1","name":"Orders","owner":null,)"
            R"("column_expectations_json":"[]","quality_thresholds_json":"[]","freshness_sla_minutes":60,)"
            R"("status":"active","last_check_result":"unknown","last_checked_at":null,)"
            R"("last_violations_json":"[]","created_at":"c","updated_at":"u"})"),
        record_case<SemanticContractRow>(
            {{"id", "sc_1"}, {"dataset_id", "d1"}, {"version", "1.0.0"}, {"status", "draft"}, {"name", "Orders"},
             {"odcs_json", R"({"schema":[]})"}, {"created_by", Null{}}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"id":"sc_1","dataset_id":"d1","version":"1.0.0","status":"draft","name":"Orders",)"
            R"("odcs_json":"{\"schema\":[]}","created_by":null,"created_at":"c","updated_at":"u"})"),
        record_case<SemanticContractBindingRow>(
            {{"contract_id", "sc_1"}, {"rule_id", "r1"}, {"bound_at", "2024-01-01T00:00:00Z"}},
            R"({"contract_id":"sc_1","rule_id":"r1","bound_at":"2024-01-01T00:00:00Z"})"),
        record_case<DqRuleSuggestionRow>(
            {{"id", "sug_1"}, {"dataset_id", "d1"}, {"table_name", "orders"}, {"column_name", Null{}},
             {"expectation", "row_count"}, {"draft_json", "{}"}, {"confidence", 0.75}, {"rationale", "r"},
             {"status", "pending"}, {"accepted_rule_id", Null{}}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"id":"sug_1","dataset_id":"d1","table_name":"orders","column_name":null,"expectation":"row_count",)"
            R"("draft_json":"{}","confidence":0.75,"rationale":"r","status":"pending","accepted_rule_id":null,)"
            R"("created_at":"c","updated_at":"u"})"),
        record_case<MonitorSpecRow>(
            {{"monitor_id", "mon_1"}, {"name", "Late rows"}, {"dataset_id", Null{}}, {"query_sql", "SELECT 1"},
             {"condition", "gt"}, {"threshold", 10.0}, {"window_hours", 24}, {"enabled", 1},
             {"last_fired_at", Null{}}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"monitor_id":"mon_1","name":"Late rows","dataset_id":null,"query_sql":"SELECT 1","condition":"gt",)"
            R"("threshold":10.0,"window_hours":24,"enabled":1,"last_fired_at":null,"created_at":"c","updated_at":"u"})"),
        record_case<AlertEventRow>(
            {{"alert_id", "al_1"}, {"monitor_id", "mon_1"}, {"fired_at", "f"}, {"value", Null{}},
             {"message", "m"}, {"acknowledged", 0}},
            R"({"alert_id":"al_1","monitor_id":"mon_1","fired_at":"f","value":null,"message":"m","acknowledged":0})"),
        record_case<PiiColumnTag>(
            {{"tag_id", "pii_1"}, {"profile_key", "pg"}, {"table_name", "Users"}, {"column_name", "email"},
             {"pii_class", "email"}, {"signals", "name:email"}, {"confidence", 0.9}, {"created_at", "c"},
             {"updated_at", "u"}},
            R"({"tag_id":"pii_1","profile_key":"pg","table_name":"Users","column_name":"email","pii_class":"email",)"
            R"("signals":"name:email","confidence":0.9,"created_at":"c","updated_at":"u"})"),
    };
}

// Runs every row of the table through its record and back out as text. Because the keys are
// expected in the order written in the golden text, which is not alphabetical, Json has to keep
// insertion order for this test to pass.
TEST(SecondHalfRecords, EachRecordReadsItsColumnsAndWritesItsGoldenJson) {
    for (const RecordCase& c : record_cases()) {
        // Names the record in each failure; without it a mismatch would show two long texts and
        // not say which case they belong to.
        SCOPED_TRACE(c.record);
        // A mismatch lets the loop go on to the next record. An exception from the read does not:
        // it leaves the loop, fails the test and keeps the later cases from running.
        EXPECT_EQ(c.read_and_write(c.row), c.golden);
    }
}

// A column missing from the row is an error even when its field may be empty. This catches a query
// that forgets a column, which would otherwise look like a row whose value is null.
TEST(SecondHalfRecords, ACatalogDatasetNeedsAllFifteenColumns) {
    MemoryRow row = catalog_dataset_row();
    // Removes the column altogether. The same column holding Null is accepted, as the golden case
    // for this record shows.
    row.erase("engine_table_binding");
    try {
        read_record<CatalogDatasetRow>(row);
        FAIL() << "fourteen columns built a CatalogDatasetRow";
    } catch (const RowReadError& e) {
        // The message has to name the missing column, so that the faulty query can be found from
        // the error alone.
        EXPECT_THAT(e.what(), HasSubstr("engine_table_binding"));
    }
}

// A detail joins one dataset with lists of assets, promotions and snapshots. Each part keeps the
// key style of its own record, so a consumer meets camelCase and snake_case in the same document.
TEST(SecondHalfRecords, DatasetDetailMixesKeyStylesAndWritesEmptyLists) {
    CatalogDatasetDetail detail{read_record<CatalogDatasetRow>(catalog_dataset_row()), {}, {}, {}};
    // Empty lists must appear as [] and not as null or a missing key. The std::string around the
    // first piece is needed because + cannot join two character pointers.
    EXPECT_EQ(Json(detail).dump(), std::string(R"({"dataset":)") + kCatalogDatasetJson +
                                       R"(,"assets":[],"promotions":[],"snapshots":[]})");

    // The values are given by position, so they follow the field order of the record, and {}
    // leaves an optional field empty. Reordering fields of the same type in the struct would still
    // compile but put values under the wrong keys.
    detail.assets.push_back(PublishedAssetRow{"as_1", "ds_orders", "o", "s", {}, 1, {}, {}, {}, "c", "u"});
    // Both {} stand for optional fields: the commit time and the parent snapshot.
    detail.snapshots.push_back(CatalogSnapshotRow{7, "as_1", "s-7", {}, {}, "{}", "c"});
    const Json j = detail;
    // The asset and the snapshot sit side by side in one document, one with asset_id and the other
    // with snapshotId.
    EXPECT_TRUE(j["assets"][0].contains("asset_id"));
    EXPECT_TRUE(j["snapshots"][0].contains("snapshotId"));
    // An empty optional inside a list item is written as null, just as it is at the top level.
    EXPECT_TRUE(j["snapshots"][0]["committedAtMs"].is_null());
}

// Records carried inside the workspace-sync snapshot read their own JSON back.
TEST(SecondHalfRecords, SyncRecordsReadBackFromJson) {
    // Starts from the golden text, so what the writer produces is also what the reader is given.
    Json dataset = Json::parse(kCatalogDatasetJson);
    // Fills one nullable field while the other three stay null, so the round trip covers both
    // states. Assigning to an existing key keeps its place, which the text comparison in the next
    // step depends on.
    dataset["engineTableBinding"] = "orders_v";
    EXPECT_EQ(Json(record_from_json<CatalogDatasetRow>(dataset)).dump(), dataset.dump());

    // Reading JSON is more lenient than reading a row: a nullable key that is missing gives an
    // empty field, where a missing column throws.
    dataset.erase("engineTableBinding");
    EXPECT_FALSE(record_from_json<CatalogDatasetRow>(dataset).engine_table_binding.has_value());

    // Here owner is null and run_target_id is absent; both are accepted in one object, and the
    // absent one reads as empty.
    const auto spec = record_from_json<PipelineSpecRow>(
        Json::parse(R"({"pipeline_id":"p1","name":"n","spec_json":"{}","owner":null,"updated_at":"u"})"));
    EXPECT_FALSE(spec.run_target_id.has_value());

    // The unknown key x is skipped, and schema_hash, table_format and the other nullable keys are
    // simply left out. Data with additional keys therefore still reads.
    const auto asset = record_from_json<PublishedAssetRow>(Json::parse(
        R"({"asset_id":"a","dataset_id":"d","name":"n","sink_uri":"s","version":2,"created_at":"c","updated_at":"u","x":1})"));
    EXPECT_EQ(asset.version, 2);

    // One input that must be refused: the name for the trace, the call that should throw, and a
    // piece of the expected message. The calls are wrapped in functions because they differ in
    // record type and in how the input is handed over.
    struct Bad {
        const char* why;
        std::function<void()> read;
        const char* message_part;
    };
    // Captured by reference in the table below, so it has to be declared first and live until the
    // loop has run the calls.
    Json without_id = Json::parse(kCatalogDatasetJson);
    // datasetId is not nullable. Leaving it out must fail, unlike engineTableBinding, whose
    // absence was accepted above.
    without_id.erase("datasetId");
    // The first three cases pass a parsed Json and fail on its shape or types. The last two pass
    // text, because their faults belong to parsing: a parsed Json object holds one value per key,
    // so a repeated key could no longer be seen, and the nesting has to be stopped while the text
    // is being read.
    const std::vector<Bad> bad = {
        {"missing datasetId", [&] { record_from_json<CatalogDatasetRow>(without_id); }, "missing field `datasetId`"},
        {"rule as a string", [] { record_from_json<DqRuleRow>(Json("r1")); }, "expected struct DqRuleRow"},
        {"version as text",
         [] {
             // The version is the text "2" instead of the number 2. The reader must not convert
             // it, even though the digits would give a valid number.
             record_from_json<PublishedAssetRow>(Json::parse(
                 R"({"asset_id":"a","dataset_id":"d","name":"n","sink_uri":"s","version":"2","created_at":"c","updated_at":"u"})"));
         },
         "invalid type"},
        {"spec repeated key",
         [] {
             // The two values differ, p1 and p2, so keeping either one would silently choose an
             // identity for the pipeline. The reader refuses the object instead.
             record_from_json_text<PipelineSpecRow>(
                 R"({"pipeline_id":"p1","pipeline_id":"p2","name":"n","spec_json":"{}","updated_at":"u"})");
         },
         "duplicate field `pipeline_id`"},
        {"spec nested past the reader's limit",
         [] {
             // Every bracket is closed, so depth is the only fault, and the limit holds even under
             // a key the record does not use. The text before the arrays is 69 characters long;
             // column 197 is therefore the 128th opening bracket, since 69 + 128 = 197. The reader
             // gives up there, far short of the 100,000 levels. Changing the leading fields shifts
             // the expected column.
             record_from_json_text<PipelineSpecRow>(R"({"pipeline_id":"p1","name":"n","spec_json":"{}","updated_at":"u","x":)" +
                                                    std::string(100000, '[') + std::string(100000, ']') + "}");
         },
         "invalid JSON: recursion limit exceeded at line 1 column 197"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.why);
        try {
            b.read();
            // ADD_FAILURE records the failure and lets the loop continue. FAIL would return from
            // the test and leave the remaining cases unchecked.
            ADD_FAILURE() << "read succeeded";
        } catch (const RecordJsonError& e) {
            // Only RecordJsonError counts as a refusal; another exception type would leave the
            // loop and fail the test. Comparing a part of the message leaves the rest of its
            // wording free.
            EXPECT_THAT(e.what(), HasSubstr(b.message_part));
        }
    }
}

// Masking hides the value of a secret setting but leaves the setting visible, so a reader of the
// masked text can still tell a filled setting from an empty one or from the seeded REPLACE_ME.
TEST(RunTargetSecrets, SecretSettingsAreMaskedAndPlaceholdersStay) {
    struct Case {
        const char* why;
        const char* config;
        const char* shown;
    };
    // The mask is eight asterisks whatever it replaces: the six characters of s3cr3t, the single x
    // and a whole key object all come out alike, so the length is not shown either. Secret keys
    // are found at depth, inside arrays and objects. access_key_id is left readable. Text that
    // does not parse becomes {}, since no key can be located in it, and a config with nothing to
    // mask comes back with its original spacing.
    const std::vector<Case> cases = {
        {"seeded placeholder", R"({"access_key_id":"REPLACE_ME","secret_access_key":"REPLACE_ME"})",
         R"({"access_key_id":"REPLACE_ME","secret_access_key":"REPLACE_ME"})"},
        {"empty key file", R"({"project_id":"p","service_account_key_json":""})",
         R"({"project_id":"p","service_account_key_json":""})"},
        {"saved access key", R"({"access_key_id":"AKIA1","secret_access_key":"s3cr3t","region":"eu-west-1"})",
         R"({"access_key_id":"AKIA1","secret_access_key":"********","region":"eu-west-1"})"},
        {"key file as an object", R"({"service_account_key_json":{"private_key":"-----BEGIN"}})",
         R"({"service_account_key_json":"********"})"},
        {"nested", R"({"auth":[{"secret_access_key":"x"}]})", R"({"auth":[{"secret_access_key":"********"}]})"},
        {"not JSON", "secret_access_key=abc", "{}"},
        {"spacing kept when nothing to mask", R"({ "region": "us-east-1" })", R"({ "region": "us-east-1" })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Compared as text and not as parsed JSON, because parsing would hide a change in spacing
        // or key order.
        EXPECT_EQ(mask_run_target_secrets(c.config), c.shown);
    }
}

// Covers three ways from a run target to JSON: direct conversion, record_to_json, and conversion
// of a vector, which converts its elements one by one. Each must mask, since a caller may use any
// of them and the row itself holds the real value.
TEST(RunTargetSecrets, NoJsonFormOfARunTargetCarriesTheSecret) {
    // The config sets one secret and one ordinary value, and the row is built by position in the
    // order id, kind, name, config, update time.
    const RunTargetRow row{"rt_aws_emr_serverless", "aws_emr_serverless", "EMR",
                           R"({"configured":true,"secret_access_key":"s3cr3t"})", "u"};
    const std::vector<RunTargetRow> rows{row};
    // The three texts are built before the loop starts, all from the same row, so a difference
    // between them can only come from the conversion used.
    for (const std::string& text : {Json(row).dump(), record_to_json(row).dump(), Json(rows).dump()}) {
        EXPECT_THAT(text, ::testing::Not(HasSubstr("s3cr3t")));
        // The mask must be present as well. Without this check, a conversion that dropped
        // config_json entirely would pass the test for the missing secret.
        EXPECT_THAT(text, HasSubstr("********"));
    }
    EXPECT_THAT(row.config_json, HasSubstr("s3cr3t"));  // the executor still reads the real setting
}

}  // namespace
}  // namespace varnoth::memory
