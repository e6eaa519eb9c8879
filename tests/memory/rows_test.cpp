// Row records: each one read from an in-memory row by column name and written as JSON, compared
// with a hand-written golden text; the reading rules shared by all records; every record against
// its table in a freshly opened knowledge base; and the sync snapshot read back from JSON.
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"
#include "zolan_desktop/memory/row_record.hpp"
#include "zolan_desktop/memory/rows/agent_run_rows.hpp"
#include "zolan_desktop/memory/rows/corpus_rows.hpp"
#include "zolan_desktop/memory/rows/documents_rows.hpp"
#include "zolan_desktop/memory/rows/lineage_rows.hpp"
#include "zolan_desktop/memory/rows/llm_cache_rows.hpp"
#include "zolan_desktop/memory/rows/meta_identity_rows.hpp"
#include "zolan_desktop/memory/rows/preferences_rows.hpp"
#include "zolan_desktop/memory/rows/proposal_rows.hpp"
#include "zolan_desktop/memory/rows/query_job_rows.hpp"
#include "zolan_desktop/memory/rows/semantic_layer_rows.hpp"
#include "zolan_desktop/memory/rows/sync_rows.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace varnoth::memory {
namespace {

using Null = MemoryRow::Null;

// One record type reduced to plain data and a callable, so that records of unrelated types fit in
// one vector and one loop can run them all. record_case fills it by position: the members must
// keep this order, or its return statement has to change with them.
struct RecordCase {
    std::string record;
    // May hold more columns than the record writes: WorkspaceRow gets an extra_column and
    // AgentStepRow an id, and neither shows up in the golden text.
    MemoryRow row;
    // Compared byte for byte with dump(), so key order counts as much as the values. The expected
    // keys are not alphabetical, which means Json has to keep the order in which the keys were
    // written.
    std::string golden;
    std::function<std::string(const RowView&)> read_and_write;
    // Names of the columns the record reads, as the row spells them and not as the JSON does:
    // WorkspaceMemoryFactRow reads workspace_id but writes workspaceId. The missing-column test
    // removes them one by one.
    std::vector<std::string> columns;
};

// R appears in no parameter, so each call has to name it. The type then lives on inside the
// lambda, and the struct that comes back no longer mentions it.
template <Record R>
RecordCase record_case(MemoryRow row, std::string golden) {
    std::vector<std::string> columns;
    // The list comes from the schema itself, so a field added to a record joins the missing-column
    // test without a change here. Its case must then get a cell in the row and, if it is written,
    // a key in the golden text, or the golden test fails.
    for (const auto& f : R::schema().fields) columns.push_back(f.name);
    return {R::schema().name, std::move(row), std::move(golden),
            [](const RowView& r) { return Json(read_record<R>(r)).dump(); }, std::move(columns)};
}

// Builds the whole table anew on each call. A new record needs an entry here for the reading and
// writing rules, and one in the table cases further down for the real column names. A nullable
// column given as Null{} appears in the golden text as null, with its key kept.
std::vector<RecordCase> record_cases() {
    // A column that itself stores JSON is plain text to the record, so its quotes are escaped in
    // the golden text: the cell {"host":"db"} becomes "{\"host\":\"db\"}". Numbers show the field
    // type: in Phase0KpiBaseline the floating-point 1500.0 is written as 1500.0 and the integer
    // 900 as 900. Adjacent golden literals are joined by the compiler, so a comma lost at a seam
    // changes the expected text.
    return {
        record_case<WorkspaceRow>(
            {{"workspace_id", "ws_default"}, {"name", "Default"}, {"color_hex", Null{}},
             {"environment_label", Null{}}, {"is_default", 1}, {"created_at", "2024-01-02 03:04:05"},
             {"updated_at", "2024-01-02 03:04:06"}, {"extra_column", "ignored"}},
            R"({"workspace_id":"ws_default","name":"Default","color_hex":null,"environment_label":null,)"
            R"("is_default":1,"created_at":"2024-01-02 03:04:05","updated_at":"2024-01-02 03:04:06"})"),
        record_case<ConnectionProfileRow>(
            {{"profile_id", "cp_1"}, {"workspace_id", "ws_default"}, {"profile_key", "pg-main"},
             {"label", "Main"}, {"provider", "postgres"}, {"public_config_json", R"({"host":"db"})"},
             {"has_secret", 1}, {"last_used_at", "2024-02-01 00:00:00"}, {"created_at", "c"},
             {"updated_at", "u"}, {"status", "active"}},
            R"({"profile_id":"cp_1","workspace_id":"ws_default","profile_key":"pg-main","label":"Main",)"
            R"("provider":"postgres","public_config_json":"{\"host\":\"db\"}","has_secret":1,)"
            R"("last_used_at":"2024-02-01 00:00:00","created_at":"c","updated_at":"u"})"),
        record_case<IdentitySessionRow>(
            {{"session_id", "s1"}, {"user_id", "u1"}, {"subject", "sub"}, {"issuer", "https://idp"},
             {"email", "a@b.c"}, {"display_name", Null{}}, {"id_token_hash", "ab12"},
             {"expires_at", "2030-01-01T00:00:00Z"}, {"created_at", "c"}, {"last_seen_at", "l"}},
            R"({"session_id":"s1","user_id":"u1","subject":"sub","issuer":"https://idp","email":"a@b.c",)"
            R"("display_name":null,"id_token_hash":"ab12","expires_at":"2030-01-01T00:00:00Z",)"
            R"("created_at":"c","last_seen_at":"l"})"),
        record_case<StyleProfile>(
            {{"id", 1}, {"name", "Default"}, {"payload", R"({"themeMode":"dark"})"}, {"is_active", 1},
             {"created_at", "c"}},
            R"({"id":1,"name":"Default","payload":"{\"themeMode\":\"dark\"}","is_active":1,"created_at":"c"})"),
        record_case<WorkspacePreference>(
            {{"id", Null{}}, {"workspace_id", "ws_a"}, {"name", "ops_guardrails_v1"}, {"payload", "{}"},
             {"is_active", 0}, {"created_at", "c"}},
            R"({"id":null,"workspace_id":"ws_a","name":"ops_guardrails_v1","payload":"{}","is_active":0,)"
            R"("created_at":"c"})"),
        record_case<WorkspaceMcpAllowlistRow>(
            {{"entry_id", 7}, {"workspace_id", "ws_a"}, {"host_pattern", "*.example.com"}, {"created_at", "c"}},
            R"({"entry_id":7,"workspace_id":"ws_a","host_pattern":"*.example.com","created_at":"c"})"),
        record_case<WorkspaceMemoryFactRow>(
            {{"id", 3}, {"workspace_id", "ws_a"}, {"scope", "default"}, {"key", "k"}, {"value_text", "v"},
             {"decided_by", Null{}}, {"evidence_json", "{}"}, {"expires_at", Null{}}, {"created_at", "c"},
             {"updated_at", "u"}},
            R"({"id":3,"workspaceId":"ws_a","scope":"default","key":"k","valueText":"v","decidedBy":null,)"
            R"("evidenceJson":"{}","expiresAt":null,"createdAt":"c","updatedAt":"u"})"),
        record_case<WorkspaceLlmSettingsRow>(
            {{"workspace_id", "ws_a"}, {"adapter_id", "inherit"}, {"accuracy_mode", "balanced"}, {"offline", 0},
             {"updated_at", "u"}},
            R"({"workspace_id":"ws_a","adapter_id":"inherit","accuracy_mode":"balanced","offline":0,"updated_at":"u"})"),
        record_case<KnowledgeEntry>(
            {{"id", 2}, {"term", "ARR"}, {"definition", "Annual recurring revenue"}, {"created_at", "c"}},
            R"({"id":2,"term":"ARR","definition":"Annual recurring revenue","created_at":"c"})"),
        record_case<AgentRunRow>(
            {{"run_id", "run_1"}, {"goal", "g"}, {"schema_signature", "sig"}, {"lane", "sql_bi"},
             {"status", "planned"}, {"require_human_approval", 1}, {"last_error", Null{}},
             {"context_bundle_hash", "h"}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"run_id":"run_1","goal":"g","schema_signature":"sig","lane":"sql_bi","status":"planned",)"
            R"("require_human_approval":1,"last_error":null,"context_bundle_hash":"h","created_at":"c",)"
            R"("updated_at":"u"})"),
        record_case<AgentStepRow>(
            {{"id", 9}, {"run_id", "run_1"}, {"step_index", 0}, {"title", "t"}, {"tool_name", "sql.run"},
             {"input_json", "{}"}, {"output_json", Null{}}, {"status", "pending"}, {"approval_required", 1},
             {"approved", 0}, {"retry_count", 2}, {"error_message", "boom"}, {"created_at", "c"},
             {"updated_at", "u"}},
            R"({"run_id":"run_1","step_index":0,"title":"t","tool_name":"sql.run","input_json":"{}",)"
            R"("output_json":null,"status":"pending","approval_required":1,"approved":0,"retry_count":2,)"
            R"("error_message":"boom","created_at":"c","updated_at":"u"})"),
        record_case<AgentStepArtifactRow>(
            {{"run_id", "run_1"}, {"step_index", 1}, {"attempt_index", 0}, {"phase", "plan"},
             {"payload_json", "[]"}, {"created_at", "c"}},
            R"({"run_id":"run_1","step_index":1,"attempt_index":0,"phase":"plan","payload_json":"[]",)"
            R"("created_at":"c"})"),
        record_case<AgentCheckpointRow>(
            {{"id", 4}, {"run_id", "run_1"}, {"name", "before"}, {"step_index", 2}, {"note", Null{}},
             {"snapshot_json", "{}"}, {"created_at", "c"}},
            R"({"id":4,"run_id":"run_1","name":"before","step_index":2,"note":null,"snapshot_json":"{}",)"
            R"("created_at":"c"})"),
        record_case<AgentEventRow>(
            {{"run_id", "run_1"}, {"step_index", Null{}}, {"event_type", "run_created"}, {"payload_json", "{}"},
             {"created_at", "c"}},
            R"({"run_id":"run_1","step_index":null,"event_type":"run_created","payload_json":"{}",)"
            R"("created_at":"c"})"),
        record_case<AgentTraceSpanRow>(
            {{"id", 11}, {"run_id", "run_1"}, {"step_index", 3}, {"tool_name", "sql.run"},
             {"started_at_ms", 1700000000000}, {"finished_at_ms", Null{}}, {"duration_ms", Null{}},
             {"payload_json", "{}"}, {"created_at", "c"}},
            R"({"id":11,"run_id":"run_1","step_index":3,"tool_name":"sql.run","started_at_ms":1700000000000,)"
            R"("finished_at_ms":null,"duration_ms":null,"payload_json":"{}","created_at":"c"})"),
        record_case<Phase0BenchmarkRow>(
            {{"id", 1}, {"suite", "analytics"}, {"scenario", "s"}, {"metric_name", "end_to_end_ms"},
             {"metric_value", 12.5}, {"metric_unit", "ms"}, {"success", 1}, {"created_at", "c"}},
            R"({"suite":"analytics","scenario":"s","metric_name":"end_to_end_ms","metric_value":12.5,)"
            R"("metric_unit":"ms","success":1,"created_at":"c"})"),
        record_case<Phase0KpiBaseline>(
            {{"llm_cost_per_call_usd", 0.25}, {"llm_success_rate", 0.5}, {"llm_sql_validity_rate", 0.0},
             {"llm_p95_latency_ms", 900}, {"benchmark_dashboard_refresh_ms", 0.0},
             {"benchmark_end_to_end_ms", 1500.0}},
            R"({"llm_cost_per_call_usd":0.25,"llm_success_rate":0.5,"llm_sql_validity_rate":0.0,)"
            R"("llm_p95_latency_ms":900,"benchmark_dashboard_refresh_ms":0.0,"benchmark_end_to_end_ms":1500.0})"),
        record_case<UnifiedProposalRow>(
            {{"proposal_id", 5}, {"request_id", "req"}, {"kind", "dashboard_spec"}, {"title", "T"},
             {"risk_tier", "medium"}, {"priority", 50}, {"owner", Null{}}, {"source_tool", "dashboard.ui"},
             {"source_run_id", Null{}}, {"status", "rejected"}, {"critic_reasons_json", R"(["x"])"},
             {"cost_preview_json", "{}"}, {"rejection_category", "scope"}, {"rejection_reason_text", "no"},
             {"decided_by", "ann"}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"proposalId":5,"requestId":"req","kind":"dashboard_spec","title":"T","riskTier":"medium",)"
            R"("priority":50,"owner":null,"sourceTool":"dashboard.ui","sourceRunId":null,"status":"rejected",)"
            R"("criticReasonsJson":"[\"x\"]","costPreviewJson":"{}","rejectionCategory":"scope",)"
            R"("rejectionReasonText":"no","decidedBy":"ann","createdAt":"c","updatedAt":"u"})"),
        record_case<UnifiedProposalRevisionRow>(
            {{"proposal_id", 5}, {"revision_index", 2}, {"before_json", "{}"}, {"proposed_json", R"({"a":1})"},
             {"after_preview_json", "{}"}, {"created_at", "c"}},
            R"({"proposalId":5,"revisionIndex":2,"beforeJson":"{}","proposedJson":"{\"a\":1}",)"
            R"("afterPreviewJson":"{}","createdAt":"c"})"),
        record_case<OperatorPlaneSessionRow>(
            {{"session_id", "ops_1"}, {"intent_text", "tidy"}, {"constraints_json", "{}"},
             {"schema_signature", ""}, {"require_approval", 1}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"sessionId":"ops_1","intentText":"tidy","constraintsJson":"{}","schemaSignature":"",)"
            R"("requireApproval":1,"createdAt":"c","updatedAt":"u"})"),
        record_case<OperatorPlaneProposalRow>(
            {{"id", 8}, {"session_id", "ops_1"}, {"kind", "k"}, {"title", "t"}, {"payload_json", "{}"},
             {"evidence_json", "[]"}, {"approval_status", "pending"}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"id":8,"sessionId":"ops_1","kind":"k","title":"t","payloadJson":"{}","evidenceJson":"[]",)"
            R"("approvalStatus":"pending","createdAt":"c","updatedAt":"u"})"),
        record_case<OperatorPlaneProposalRunLinkRow>(
            {{"proposal_id", 8}, {"run_id", "run_1"}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"proposal_id":8,"run_id":"run_1","created_at":"c","updated_at":"u"})"),
        record_case<AgentPolicyRow>(
            {{"policy_id", "pol_1"}, {"name", "Default"}, {"policy_json", R"({"allow":[]})"}, {"created_at", "c"},
             {"updated_at", "u"}},
            R"({"policyId":"pol_1","name":"Default","policyJson":"{\"allow\":[]}","createdAt":"c","updatedAt":"u"})"),
        record_case<LayoutSnapshotRow>(
            {{"snapshot_id", "ls_1"}, {"spec_hash", "h"}, {"configuration", "{}"}, {"recipe_json", "{}"},
             {"proposal_id", Null{}}, {"dashboard_id", Null{}}, {"created_at", "c"}},
            R"({"snapshot_id":"ls_1","spec_hash":"h","configuration":"{}","recipe_json":"{}","proposal_id":null,)"
            R"("dashboard_id":null,"created_at":"c"})"),
        record_case<QueryJobAuditRow>(
            {{"id", 1}, {"job_id", "qjob_1_1"}, {"status", "queued"}, {"sql_preview", "SELECT 1"},
             {"created_at_ms", 1700000000000}, {"started_at_ms", Null{}}, {"finished_at_ms", Null{}},
             {"queue_wait_ms", Null{}}, {"execution_ms", Null{}}, {"total_duration_ms", Null{}}, {"error", Null{}},
             {"updated_at", "u"}},
            R"({"job_id":"qjob_1_1","status":"queued","sql_preview":"SELECT 1","created_at_ms":1700000000000,)"
            R"("started_at_ms":null,"finished_at_ms":null,"queue_wait_ms":null,"execution_ms":null,)"
            R"("total_duration_ms":null,"error":null,"updated_at":"u"})"),
        record_case<QueryJobCheckpointRow>(
            {{"id", 3}, {"job_id", "qjob_1_1"}, {"checkpoint_name", "submitted"}, {"status", "queued"},
             {"detail_json", R"({"n":1})"}, {"created_at", "c"}},
            R"({"id":3,"job_id":"qjob_1_1","checkpoint_name":"submitted","status":"queued",)"
            R"("detail_json":"{\"n\":1}","created_at":"c"})"),
        record_case<LlmUsageByModel>(
            {{"provider", "openai"}, {"model", "gpt"}, {"calls", 3}, {"prompt_tokens", 100},
             {"completion_tokens", 20}, {"estimated_cost_usd", 0.125}, {"avg_latency_ms", 250.5}},
            R"({"provider":"openai","model":"gpt","calls":3,"prompt_tokens":100,"completion_tokens":20,)"
            R"("estimated_cost_usd":0.125,"avg_latency_ms":250.5})"),
        record_case<LlmPromptCacheRow>({{"id", 6}, {"response_text", "SELECT 1"}, {"hit_count", 4}},
                                       R"({"id":6,"response_text":"SELECT 1","hit_count":4})"),
        record_case<LlmConversationContextRow>({{"messages_json", "[]"}, {"message_count", 0}},
                                               R"({"messages_json":"[]","message_count":0})"),
        record_case<SyncRemoteOriginRow>(
            {{"id", 1}, {"origin_kind", "git"}, {"remote_url", "file:///r"}, {"branch", "main"},
             {"strategy", "git-native"}, {"remote_version", 2}, {"last_push_at", "p"}, {"last_pull_at", Null{}},
             {"last_applied_remote_version", 2}, {"remote_snapshot_json", R"({"actor":"a"})"}, {"updated_at", "u"}},
            R"({"id":1,"origin_kind":"git","remote_url":"file:///r","branch":"main","strategy":"git-native",)"
            R"("remote_version":2,"last_push_at":"p","last_pull_at":null,"last_applied_remote_version":2,)"
            R"("remote_snapshot_json":"{\"actor\":\"a\"}","updated_at":"u"})"),
        record_case<SyncConflictRow>(
            {{"conflict_id", "cf_dataset_d1_1"}, {"entity_type", "dataset"}, {"entity_id", "d1"},
             {"local_version", 3}, {"remote_version", 3}, {"local_payload_json", "{}"},
             {"remote_payload_json", "{}"}, {"resolution", Null{}}, {"resolved_at", Null{}}, {"created_at", "c"}},
            R"({"conflict_id":"cf_dataset_d1_1","entity_type":"dataset","entity_id":"d1","local_version":3,)"
            R"("remote_version":3,"local_payload_json":"{}","remote_payload_json":"{}","resolution":null,)"
            R"("resolved_at":null,"created_at":"c"})"),
        record_case<SyncAuditRow>(
            {{"id", 2}, {"action", "push"}, {"actor", "local_user"}, {"summary_json", R"({"v":1})"},
             {"created_at", "c"}},
            R"({"id":2,"action":"push","actor":"local_user","summary_json":"{\"v\":1}","created_at":"c"})"),
        record_case<LineageEventRow>(
            {{"id", 1}, {"lineage_id", "lin_1"}, {"parent_lineage_id", Null{}}, {"run_id", Null{}},
             {"stage", "publish"}, {"artifact_type", "catalog_dataset"}, {"artifact_id", "d1"},
             {"payload_json", "{}"}, {"created_at", "c"}},
            R"({"lineage_id":"lin_1","parent_lineage_id":null,"run_id":null,"stage":"publish",)"
            R"("artifact_type":"catalog_dataset","artifact_id":"d1","payload_json":"{}","created_at":"c"})"),
        record_case<UnstructuredArtifactRow>(
            {{"artifact_id", "doc1"}, {"title", "Notes"}, {"mime_type", "text/plain"}, {"source_uri", "file:///n"},
             {"sha256", "ab"}, {"byte_length", 42}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"artifactId":"doc1","title":"Notes","mimeType":"text/plain","sourceUri":"file:///n","sha256":"ab",)"
            R"("byteLength":42,"createdAt":"c","updatedAt":"u"})"),
        record_case<UnstructuredChunkRow>(
            {{"chunk_id", "doc1#0"}, {"artifact_id", "doc1"}, {"chunk_index", 0}, {"text", "hello"},
             {"embedding_json", R"({"kind":"sha256_stub"})"}, {"created_at", "c"}},
            R"({"chunkId":"doc1#0","artifactId":"doc1","chunkIndex":0,"text":"hello",)"
            R"("embeddingJson":"{\"kind\":\"sha256_stub\"}","createdAt":"c"})"),
        record_case<SemanticEntityRow>(
            {{"entity_id", "e1"}, {"schema_signature", "sig"}, {"name", "Customer"}, {"table_binding", "customers"},
             {"grain", "one customer"}, {"description", Null{}}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"entity_id":"e1","schema_signature":"sig","name":"Customer","table_binding":"customers",)"
            R"("grain":"one customer","description":null,"created_at":"c","updated_at":"u"})"),
        record_case<SemanticMetricRow>(
            {{"metric_id", "m1"}, {"schema_signature", "sig"}, {"name", "revenue"}, {"expression_sql", "SUM(x) * 1"},
             {"grain", Null{}}, {"dialect", Null{}}, {"entity_id", Null{}}, {"description", Null{}},
             {"created_at", "c"}, {"updated_at", "u"}},
            R"({"metric_id":"m1","schema_signature":"sig","name":"revenue","expression_sql":"SUM(x) * 1","grain":null,)"
            R"("dialect":null,"entity_id":null,"description":null,"created_at":"c","updated_at":"u"})"),
        record_case<SemanticJoinRow>(
            {{"join_id", "j1"}, {"schema_signature", "sig"}, {"left_table", "orders"}, {"left_key", "customer_id"},
             {"right_table", "customers"}, {"right_key", "id"}, {"cardinality", "many_to_one"},
             {"description", "d"}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"join_id":"j1","schema_signature":"sig","left_table":"orders","left_key":"customer_id",)"
            R"("right_table":"customers","right_key":"id","cardinality":"many_to_one","description":"d",)"
            R"("created_at":"c","updated_at":"u"})"),
        record_case<SemanticSynonymRow>(
            {{"synonym_id", "s1"}, {"schema_signature", "sig"}, {"term", "clients"}, {"canonical", "Customer"},
             {"scope", Null{}}, {"created_at", "c"}, {"updated_at", "u"}},
            R"({"synonym_id":"s1","schema_signature":"sig","term":"clients","canonical":"Customer","scope":null,)"
            R"("created_at":"c","updated_at":"u"})"),
        record_case<SemanticPolicyBindingRow>(
            {{"binding_id", "b1"}, {"schema_signature", "sig"}, {"table_name", "customers"},
             {"column_name", "email"}, {"policy_tag", "pii"}, {"treatment", "mask"}, {"note", Null{}},
             {"created_at", "c"}, {"updated_at", "u"}},
            R"({"binding_id":"b1","schema_signature":"sig","table_name":"customers","column_name":"email",)"
            R"("policy_tag":"pii","treatment":"mask","note":null,"created_at":"c","updated_at":"u"})"),
    };
}

// Sends each row through read_record and the conversion to Json in one step, so a wrong column
// name, a wrong JSON key and a wrong key order all fail here. The table test further down ties the
// same column names to the real database.
TEST(RowRecords, EachRecordReadsItsColumnsAndWritesItsGoldenJson) {
    for (const RecordCase& c : record_cases()) {
        // One loop covers all records, so the failure message needs the name to tell which one
        // broke.
        SCOPED_TRACE(c.record);
        EXPECT_EQ(c.read_and_write(c.row), c.golden);
    }
}

// Every column a record reads is required: without it the read names that column.
TEST(RowRecords, EachRecordFailsNamingAMissingColumn) {
    // Runs one read per column of each record, so WorkspaceRow alone is read seven times. Optional
    // fields are included: color_hex may be NULL, but a row without the column is still an error.
    // The same rule makes a query fail when it forgets to select a column.
    for (const RecordCase& c : record_cases()) {
        for (const std::string& column : c.columns) {
            SCOPED_TRACE(c.record + "." + column);
            // A fresh copy for each column keeps the others in place, so the one just removed is
            // the sole possible cause of the error.
            MemoryRow row = c.row;
            // Removing the cell differs from storing Null{} in it: a NULL is a value the reader
            // accepts, a missing column is not.
            row.erase(column);
            try {
                c.read_and_write(row);
                // Records the failure and goes on, where FAIL() would return from the test and
                // skip the remaining columns.
                ADD_FAILURE() << "read without the column succeeded";
            } catch (const RowReadError& e) {
                EXPECT_EQ(std::string(e.what()), "Invalid column name: " + column);
            }
        }
    }
}

// A stored value of the wrong storage class fails naming its column; NULL in a field that is not
// optional reads as SQLite reads it. An integer in a float field is widened.
TEST(RowRecords, StorageClassesAndNulls) {
    // A valid row for AgentTraceSpanRow, which mixes text, integer and optional integer fields.
    // Each case copies it and changes one cell, so an error can come from that cell alone. Three
    // optional fields are NULL from the start, so the succeeding cases read NULL into optional
    // fields as well.
    const MemoryRow span{{"id", 1},           {"run_id", "r"},        {"step_index", Null{}},
                         {"tool_name", "t"},   {"started_at_ms", 5},   {"finished_at_ms", Null{}},
                         {"duration_ms", Null{}}, {"payload_json", "{}"}, {"created_at", "c"}};
    struct Case {
        std::string column;
        MemoryRow::Value value;
        std::string error;  // empty: the read succeeds
    };
    // No conversion is tried between these classes, unlike in SQLite's own column functions: the
    // text "12" is not parsed into an integer and 1.5 is not cut to 1. Optional does not mean
    // lenient: step_index accepts NULL but still rejects text. The last two cases put NULL in
    // fields that are not optional and expect the read to succeed; the values this produces are
    // checked after the loop.
    const std::vector<Case> cases = {
        {"started_at_ms", std::string("12"), "Invalid column type Text for column started_at_ms (expected Integer)"},
        {"started_at_ms", 1.5, "Invalid column type Real for column started_at_ms (expected Integer)"},
        {"tool_name", 5, "Invalid column type Integer for column tool_name (expected Text)"},
        {"step_index", std::string("x"), "Invalid column type Text for column step_index (expected Integer)"},
        {"payload_json", MemoryRow::Blob{1, 2}, "Invalid column type Blob for column payload_json (expected Text)"},
        {"tool_name", Null{}, ""},
        {"started_at_ms", Null{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        MemoryRow row = span;
        row.set(c.column, c.value);
        if (c.error.empty()) {
            EXPECT_NO_THROW(read_record<AgentTraceSpanRow>(row));
            // Without this the row would be read again in the try block, where a successful read
            // counts as a failure.
            continue;
        }
        try {
            read_record<AgentTraceSpanRow>(row);
            ADD_FAILURE() << "expected " << c.error;
        } catch (const RowReadError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }

    // The cases above show that these reads do not throw; here the results are checked. NULL text
    // becomes the empty string and a NULL integer becomes 0, so such a field no longer tells NULL
    // from a stored empty string or zero. A field that must keep the difference has to be
    // optional.
    MemoryRow nulls = span;
    nulls.set("tool_name", Null{});
    nulls.set("started_at_ms", Null{});
    const auto read = read_record<AgentTraceSpanRow>(nulls);
    EXPECT_EQ(read.tool_name, "");
    EXPECT_EQ(read.started_at_ms, 0);
    // step_index is NULL in the base row and optional in the record: it stays empty, which keeps
    // it apart from step 0.
    EXPECT_FALSE(read.step_index.has_value());

    // metric_value is given as the integer 7 although the field is a double. A SQLite column can
    // hold integers and reals side by side, so the reader widens the integer. The other direction
    // is refused, as the 1.5 case shows. The row has no id, which this record does not read.
    const MemoryRow bench{{"suite", "s"},       {"scenario", "x"},      {"metric_name", "m"}, {"metric_value", 7},
                          {"metric_unit", "ms"}, {"success", Null{}}, {"created_at", Null{}}};
    const auto b = read_record<Phase0BenchmarkRow>(bench);
    EXPECT_EQ(b.metric_value, 7.0);
    EXPECT_EQ(b.success, 0);
    EXPECT_EQ(b.created_at, "");
}

TEST(RowRecords, NonFiniteFloatsAreWrittenAsNull) {
    // Four of the six fields are left alone and come out as zero in the expected text, so the
    // defaults of the struct are tested here too: 0.0 for the floating-point fields and 0 for the
    // integer latency.
    Phase0KpiBaseline kpi;
    // JSON has no spelling for NaN or infinity. As null they keep their key and the text stays
    // valid for other parsers.
    kpi.llm_cost_per_call_usd = std::numeric_limits<double>::quiet_NaN();
    kpi.llm_success_rate = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Json(kpi).dump(),
              R"({"llm_cost_per_call_usd":null,"llm_success_rate":null,"llm_sql_validity_rate":0.0,)"
              R"("llm_p95_latency_ms":0,"benchmark_dashboard_refresh_ms":0.0,"benchmark_end_to_end_ms":0.0})");
}

TEST(RowRecords, SemanticLayerBundleWritesEmptyListsAsArrays) {
    // One list gets an element, the other four stay empty. A default-constructed nlohmann value is
    // null, so a writer that merely appended elements to one would turn the empty lists into null,
    // and code that expects an array would break.
    SemanticLayerBundle bundle;
    bundle.schema_signature = "sig";
    // Filled by position, so this line depends on the member order of SemanticEntityRow. The two
    // std::nullopt values land in grain and description and are written as null.
    bundle.entities.push_back({"e1", "sig", "Customer", "customers", std::nullopt, std::nullopt, "c", "u"});
    EXPECT_EQ(Json(bundle).dump(),
              R"({"schema_signature":"sig","entities":[{"entity_id":"e1","schema_signature":"sig",)"
              R"("name":"Customer","table_binding":"customers","grain":null,"description":null,)"
              R"("created_at":"c","updated_at":"u"}],"metrics":[],"joins":[],"synonyms":[],"policy_bindings":[]})");
}

// The counterpart of RecordCase for real tables: an insert, a query and the reader for its first
// row. The result is checked field by field and not against a golden text, since values the
// database fills in, such as created_at, are not fixed by the test.
struct TableCase {
    std::string insert;  // empty: the opening seeds the table
    // Its result columns must carry the names the record reads. SELECT * takes them from the
    // table; the aggregate query for LlmUsageByModel has to supply them with AS.
    std::string select;
    std::string record;
    // Returns a Json value and not its text, so that single fields can be inspected after the
    // statement is gone.
    std::function<Json(const RowView&)> read;
};

template <Record R>
TableCase table_case(std::string insert, std::string select) {
    return {std::move(insert), std::move(select), R::schema().name,
            [](const RowView& row) { return Json(read_record<R>(row)); }};
}

// The records against the tables the opening sequence creates: a row written with only its
// required columns (the rest at their defaults) reads back through `SELECT *` or the record's
// own query, so column names and storage classes of the file match the records.
TEST(RowRecords, EachRecordReadsItsTableInAFreshKnowledgeBase) {
    // Locals are destroyed in reverse order: the connection handle first, then the knowledge base,
    // then this object. Declared later, it would be destroyed while the database is still in use.
    testing::TempDir dir;
    KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");
    auto conn = kb.acquire();

    // The cases share one database and run from top to bottom, and some rows refer to earlier
    // ones: agent_steps names run_1, which the agent_runs case inserts, and the revision names
    // proposal 1, the first row of unified_proposals. Keep parents above the rows that name them.
    // LlmUsageByModel stands for no single table row: its insert writes two log rows and its query
    // folds them into one group, with COALESCE guarding the sums against NULL.
    const std::vector<TableCase> cases = {
        table_case<WorkspaceRow>("", "SELECT * FROM workspaces"),
        table_case<ConnectionProfileRow>(
            "INSERT INTO connection_profiles (profile_id, workspace_id, profile_key, label, provider) "
            "VALUES ('p1', 'ws_default', 'k', 'L', 'postgres')",
            "SELECT * FROM connection_profiles"),
        table_case<IdentitySessionRow>(
            "INSERT INTO identity_sessions (session_id, user_id, subject, issuer, id_token_hash, expires_at) "
            "VALUES ('s1', 'u1', 'sub', 'iss', 'h', '2030-01-01T00:00:00Z')",
            "SELECT * FROM identity_sessions"),
        table_case<StyleProfile>("", "SELECT * FROM style_profiles"),
        table_case<WorkspacePreference>(
            "INSERT INTO workspace_preferences (workspace_id, name, payload) VALUES ('ws_default', 'n', '{}')",
            "SELECT * FROM workspace_preferences"),
        table_case<WorkspaceMcpAllowlistRow>(
            "INSERT INTO workspace_mcp_allowlist (workspace_id, host_pattern) VALUES ('ws_default', 'h')",
            "SELECT * FROM workspace_mcp_allowlist"),
        table_case<WorkspaceMemoryFactRow>(
            "INSERT INTO workspace_memory_facts (workspace_id, key, value_text) VALUES ('ws_default', 'k', 'v')",
            "SELECT * FROM workspace_memory_facts"),
        table_case<WorkspaceLlmSettingsRow>("", "SELECT * FROM workspace_llm_settings"),
        table_case<KnowledgeEntry>("INSERT INTO knowledge (term, definition) VALUES ('ARR', 'd')",
                                   "SELECT * FROM knowledge"),
        table_case<AgentRunRow>("INSERT INTO agent_runs (run_id, goal, schema_signature, lane, status) "
                                "VALUES ('run_1', 'g', 'sig', 'sql_bi', 'planned')",
                                "SELECT * FROM agent_runs"),
        table_case<AgentStepRow>("INSERT INTO agent_steps (run_id, step_index, title, tool_name, input_json, status) "
                                 "VALUES ('run_1', 0, 't', 'tool', '{}', 'pending')",
                                 "SELECT * FROM agent_steps"),
        table_case<AgentStepArtifactRow>(
            "INSERT INTO agent_step_artifacts (run_id, step_index, phase, payload_json) VALUES ('run_1', 0, 'p', '{}')",
            "SELECT * FROM agent_step_artifacts"),
        table_case<AgentCheckpointRow>(
            "INSERT INTO agent_checkpoints (run_id, name, step_index, snapshot_json) VALUES ('run_1', 'n', 0, '{}')",
            "SELECT * FROM agent_checkpoints"),
        table_case<AgentEventRow>(
            "INSERT INTO agent_events (run_id, event_type, payload_json) VALUES ('run_1', 'run_created', '{}')",
            "SELECT * FROM agent_events"),
        table_case<AgentTraceSpanRow>(
            "INSERT INTO agent_trace_spans (run_id, tool_name, started_at_ms) VALUES ('run_1', 't', 1)",
            "SELECT * FROM agent_trace_spans"),
        table_case<Phase0BenchmarkRow>(
            "INSERT INTO phase0_benchmarks (suite, scenario, metric_name, metric_value, metric_unit) "
            "VALUES ('s', 'x', 'end_to_end_ms', 12, 'ms')",
            "SELECT * FROM phase0_benchmarks"),
        table_case<UnifiedProposalRow>(
            "INSERT INTO unified_proposals (request_id, kind, title) VALUES ('req', 'k', 't')",
            "SELECT * FROM unified_proposals"),
        table_case<UnifiedProposalRevisionRow>(
            "INSERT INTO unified_proposal_revisions (proposal_id, revision_index) VALUES (1, 1)",
            "SELECT * FROM unified_proposal_revisions"),
        table_case<OperatorPlaneSessionRow>(
            "INSERT INTO operator_plane_sessions (session_id, intent_text) VALUES ('ops_1', 'i')",
            "SELECT * FROM operator_plane_sessions"),
        table_case<OperatorPlaneProposalRow>(
            "INSERT INTO operator_plane_proposals (session_id, kind, title) VALUES ('ops_1', 'k', 't')",
            "SELECT * FROM operator_plane_proposals"),
        table_case<OperatorPlaneProposalRunLinkRow>(
            "INSERT INTO operator_plane_proposal_run_links (proposal_id, run_id) VALUES (1, 'run_1')",
            "SELECT * FROM operator_plane_proposal_run_links"),
        table_case<AgentPolicyRow>(
            "INSERT INTO agent_policies (policy_id, name, policy_json) VALUES ('pol', 'n', '{}')",
            "SELECT * FROM agent_policies"),
        table_case<LayoutSnapshotRow>(
            "INSERT INTO layout_snapshots (snapshot_id, spec_hash, configuration, recipe_json) "
            "VALUES ('ls', 'h', '{}', '{}')",
            "SELECT * FROM layout_snapshots"),
        table_case<QueryJobAuditRow>(
            "INSERT INTO query_job_audit (job_id, status, sql_preview, created_at_ms) VALUES ('j', 'queued', 's', 1)",
            "SELECT * FROM query_job_audit"),
        table_case<QueryJobCheckpointRow>(
            "INSERT INTO query_job_checkpoints (job_id, checkpoint_name, status) VALUES ('j', 'submitted', 'queued')",
            "SELECT * FROM query_job_checkpoints"),
        table_case<LlmUsageByModel>(
            "INSERT INTO llm_usage_logs (provider, model, operation, prompt_tokens, total_cost_usd, latency_ms) "
            "VALUES ('p', 'm', 'generate_sql', 10, 0, 100), ('p', 'm', 'chat', 5, 0.5, 201)",
            "SELECT provider, model, COUNT(*) AS calls, COALESCE(SUM(prompt_tokens), 0) AS prompt_tokens, "
            "COALESCE(SUM(completion_tokens), 0) AS completion_tokens, "
            "COALESCE(SUM(total_cost_usd), 0.0) AS estimated_cost_usd, COALESCE(AVG(latency_ms), 0.0) AS "
            "avg_latency_ms "
            "FROM llm_usage_logs GROUP BY provider, model"),
        table_case<LlmPromptCacheRow>(
            "INSERT INTO llm_prompt_cache (provider, model, operation, prompt_hash, response_text) "
            "VALUES ('p', 'm', 'o', 'h', 'r')",
            "SELECT id, response_text, hit_count FROM llm_prompt_cache"),
        table_case<LlmConversationContextRow>("INSERT INTO llm_conversation_context (session_key, schema_signature, "
                                              "messages_json) VALUES ('k', 's', '[]')",
                                              "SELECT messages_json, message_count FROM llm_conversation_context"),
        table_case<SyncRemoteOriginRow>(
            "INSERT INTO sync_remote_origin (id, origin_kind, remote_url) VALUES (1, 'git', 'file:///r')",
            "SELECT * FROM sync_remote_origin"),
        table_case<SyncConflictRow>(
            "INSERT INTO sync_conflicts (conflict_id, entity_type, entity_id, local_version, remote_version, "
            "local_payload_json, remote_payload_json) VALUES ('cf', 'dataset', 'd', 1, 1, '{}', '{}')",
            "SELECT * FROM sync_conflicts"),
        table_case<SyncAuditRow>(
            "INSERT INTO sync_audit_log (action, actor, summary_json) VALUES ('push', 'system', '{}')",
            "SELECT * FROM sync_audit_log"),
        table_case<LineageEventRow>(
            "INSERT INTO lineage_events (lineage_id, stage, artifact_type, artifact_id, payload_json) "
            "VALUES ('l', 'publish', 'pipeline_run', 'a', '{}')",
            "SELECT * FROM lineage_events"),
        table_case<UnstructuredArtifactRow>(
            "INSERT INTO unstructured_artifacts (artifact_id, title, mime_type, source_uri, sha256) "
            "VALUES ('doc', 't', 'text/plain', 'file:///d', 'ab')",
            "SELECT * FROM unstructured_artifacts"),
        table_case<UnstructuredChunkRow>("INSERT INTO unstructured_chunks (chunk_id, artifact_id, chunk_index, text) "
                                         "VALUES ('doc#0', 'doc', 0, 'x')",
                                         "SELECT * FROM unstructured_chunks"),
        table_case<SemanticEntityRow>("INSERT INTO semantic_entity (entity_id, schema_signature, name, table_binding) "
                                      "VALUES ('e', 's', 'n', 't')",
                                      "SELECT * FROM semantic_entity"),
        table_case<SemanticMetricRow>("INSERT INTO semantic_metric (metric_id, schema_signature, name, expression_sql) "
                                      "VALUES ('m', 's', 'n', 'x')",
                                      "SELECT * FROM semantic_metric"),
        table_case<SemanticJoinRow>(
            "INSERT INTO semantic_join (join_id, schema_signature, left_table, left_key, right_table, right_key) "
            "VALUES ('j', 's', 'a', 'k', 'b', 'k')",
            "SELECT * FROM semantic_join"),
        table_case<SemanticSynonymRow>(
            "INSERT INTO semantic_synonym (synonym_id, schema_signature, term, canonical) VALUES ('y', 's', 't', 'c')",
            "SELECT * FROM semantic_synonym"),
        table_case<SemanticPolicyBindingRow>(
            "INSERT INTO semantic_policy_binding (binding_id, schema_signature, table_name, column_name, policy_tag) "
            "VALUES ('b', 's', 't', 'c', 'pii')",
            "SELECT * FROM semantic_policy_binding"),
    };

    std::map<std::string, Json> read;  // by record name
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.select);
        if (!c.insert.empty()) conn->execute(c.insert);
        // The statement lives for one pass of the loop, so it is finished before the next case
        // writes through the same connection.
        auto stmt = conn->query(c.select);
        // Reading columns makes sense only while the statement stands on a row. ASSERT therefore
        // ends the test when there is none, be it a missing seed or an insert that wrote nothing,
        // and later cases do not run. Further rows are not read.
        ASSERT_TRUE(stmt.next());
        // Converted at once, because the record is read from the statement's current row and the
        // statement does not outlive this pass. A column that is missing from the result or holds
        // an unexpected storage class throws here and ends the test.
        read[c.record] = c.read(stmt);
    }

    // A few defaults as they arrive: flags as numbers, absent values as null, the seed's payload as text.
    EXPECT_EQ(read["WorkspaceRow"]["is_default"], 1);
    EXPECT_TRUE(read["WorkspaceRow"]["color_hex"].is_null());
    EXPECT_TRUE(read["WorkspaceRow"]["created_at"].is_string());
    EXPECT_TRUE(read["StyleProfile"]["payload"].is_string());
    // The insert for agent_runs leaves this column out, so the 1 is the table's default: a run
    // requires approval unless its row says otherwise.
    EXPECT_EQ(read["AgentRunRow"]["require_human_approval"], 1);
    // Also left out of its insert, but here the absent value arrives as null and not as 0, so it
    // cannot be mistaken for the first step.
    EXPECT_TRUE(read["AgentEventRow"]["step_index"].is_null());
    EXPECT_EQ(read["Phase0BenchmarkRow"]["metric_value"], 12.0);
    // Both log rows share provider p and model m, so GROUP BY folds them into one row with two
    // calls.
    EXPECT_EQ(read["LlmUsageByModel"]["calls"], 2);
    // 0 + 0.5: the first cost is inserted as an integer literal and the second as a real, and the
    // sum has to arrive in a floating-point field.
    EXPECT_EQ(read["LlmUsageByModel"]["estimated_cost_usd"], 0.5);
    // (100 + 201) / 2: the odd sum gives the average a fraction, which an integer field could not
    // hold.
    EXPECT_EQ(read["LlmUsageByModel"]["avg_latency_ms"], 150.5);
}

// Lists in byte order of their keys, one signature only; a table without rows gives [].
TEST(RowRecords, SemanticLayerBundleReadsOneSignatureInByteOrder) {
    testing::TempDir dir;
    KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");
    auto conn = kb.acquire();
    // Three names under sig decide the order. By bytes Z (0x5A) comes before a (0x61), so Zeta
    // leads; an order that ignores case would give apple, banana, Zeta. Aardvark belongs to
    // another signature and would come first if the filter were lost.
    conn->execute(
        "INSERT INTO semantic_entity (entity_id, schema_signature, name, table_binding) VALUES "
        "('e1', 'sig', 'apple', 't'), ('e2', 'sig', 'Zeta', 't'), ('e3', 'sig', 'banana', 't'), "
        "('e4', 'other', 'Aardvark', 't')");
    // The ids run against the expected order: sorting by left table and then right table gives j3
    // (a), j2 (orders, items) and j1 (orders, users). Insertion order or an order by id would give
    // j1, j2, j3 and fail. left_key is k in all three rows, so the test says nothing about where
    // it ranks.
    conn->execute(
        "INSERT INTO semantic_join (join_id, schema_signature, left_table, left_key, right_table, right_key) VALUES "
        "('j1', 'sig', 'orders', 'k', 'users', 'id'), ('j2', 'sig', 'orders', 'k', 'items', 'id'), "
        "('j3', 'sig', 'a', 'k', 'z', 'id')");

    const SemanticLayerBundle b = read_semantic_layer_bundle(*conn, "sig");
    std::vector<std::string> names, joins;
    for (const auto& e : b.entities) names.push_back(e.name);
    for (const auto& j : b.joins) joins.push_back(j.join_id);
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "apple", "banana"}));
    EXPECT_EQ(joins, (std::vector<std::string>{"j3", "j2", "j1"}));
    const Json j = b;
    // Json::array() is an empty array and does not equal null, so a list written as null fails
    // here.
    EXPECT_EQ(j["metrics"], Json::array());
    EXPECT_EQ(j["policy_bindings"], Json::array());

    // An unknown signature is not an error: the result is a bundle that repeats the signature
    // asked for, with five empty lists. A caller cannot tell from it whether the signature has
    // ever been stored.
    EXPECT_EQ(Json(read_semantic_layer_bundle(*conn, "none")).dump(),
              R"({"schema_signature":"none","entities":[],"metrics":[],"joins":[],"synonyms":[],"policy_bindings":[]})");
}

// The snapshot document, read back as the sync pull reads it.
class SyncSnapshotJson : public ::testing::Test {
protected:
    // Gives a snapshot with something in each field, so that a list or value lost on the way shows
    // up as a difference. The lists hold one element each: assets and pipeline_specs a
    // default-constructed row, datasets and rules a row with just its id set. The error tests take
    // it as the valid document from which they start.
    static SyncSnapshot sample() {
        SyncSnapshot s;
        s.datasets.push_back(CatalogDatasetRow{});
        s.datasets[0].dataset_id = "d1";
        s.assets.push_back(PublishedAssetRow{});
        s.pipeline_specs.push_back(PipelineSpecRow{});
        s.dq_rules.push_back(DqRuleRow{});
        s.dq_rules[0].rule_id = "r1";
        // JSON kept as text: it is written as an escaped string inside the snapshot, not as a
        // nested object, and must come back the same way.
        s.semantic_model_payload = R"({"tables":[]})";
        s.captured_at = "2024-05-01T10:00:00Z";
        s.actor = "local_user";
        return s;
    }

    // Turns the outcome of a read into a string, so that one table can list failing and succeeding
    // documents side by side. Exceptions other than RecordJsonError are let through and fail the
    // test that called it.
    static std::string read_error(const std::string& text) {
        try {
            record_from_json_text<SyncSnapshot>(text);
        } catch (const RecordJsonError& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(SyncSnapshotJson, KeysAndOrder) {
    // An unfilled snapshot gives [] for its four lists, while the optional payload gives null and
    // keeps its key. The key order checked here also matters for the array form, which has no keys
    // and goes by position.
    SyncSnapshot empty;
    empty.captured_at = "t";
    empty.actor = "a";
    EXPECT_EQ(Json(empty).dump(),
              R"({"datasets":[],"assets":[],"pipeline_specs":[],"dq_rules":[],"semantic_model_payload":null,)"
              R"("captured_at":"t","actor":"a"})");
}

TEST_F(SyncSnapshotJson, RoundTripsThroughTextAndArrayForm) {
    // Held as Json, because the comparisons below are made on Json values and so cover all written
    // fields without needing an equality operator on the records.
    const Json written = sample();
    EXPECT_EQ(written["datasets"][0]["datasetId"], "d1");  // element records keep their own key style
    // Writes, parses, reads and writes again. A field that the reader dropped would come back with
    // its default, and the two values would differ wherever the sample holds something else.
    EXPECT_EQ(Json(record_from_json_text<SyncSnapshot>(written.dump())), written);

    // The reader also accepts a snapshot as a plain array of its seven values, from datasets to
    // actor.
    Json as_array = Json::array();
    // Drops the keys and keeps the values. This works because Json walks its members in the order
    // in which they were written; with sorted keys actor would come first and be taken for the
    // datasets.
    for (const auto& item : written.items()) as_array.push_back(item.value());
    EXPECT_EQ(Json(record_from_json<SyncSnapshot>(as_array)), written);
}

TEST_F(SyncSnapshotJson, OptionalPayloadAndUnknownKeys) {
    Json j = sample();
    j.erase("semantic_model_payload");
    // Added to the same document, so one read shows two rules: a missing optional field is no
    // error, and a key the record does not know is skipped. A missing actor, by contrast, is an
    // error, as the next test shows.
    j["not_a_field"] = 1;
    EXPECT_FALSE(record_from_json_text<SyncSnapshot>(j.dump()).semantic_model_payload.has_value());
    // An explicit null is the second way to say that there is no payload, and the one the writer
    // uses. Both must read as an empty optional.
    j["semantic_model_payload"] = nullptr;
    EXPECT_FALSE(record_from_json_text<SyncSnapshot>(j.dump()).semantic_model_payload.has_value());
}

TEST_F(SyncSnapshotJson, ReadErrors) {
    // Each changed document starts from a valid sample and differs in one place, so its message
    // can be traced to that change.
    Json no_actor = sample();
    no_actor.erase("actor");
    Json bad_dataset = sample();
    // A list with the single element 5, where an object describing a dataset is expected. The list
    // itself is well formed, so the error has to come from the element and name the element's
    // type.
    bad_dataset["datasets"] = Json::array({5});
    Json bad_rule = sample();
    bad_rule["dq_rules"] = Json::array({"x"});
    Json bad_time = sample();
    bad_time["captured_at"] = 5;
    const std::string base = Json(sample()).dump();
    // With the brace gone, other members can be put in front: {"x":1,"x":2, followed by body is a
    // complete document. It is put together as text because assigning the same key of a Json
    // object twice leaves one member, so dump() could not produce the repetition.
    const std::string body = base.substr(1);  // without the opening brace

    // The document with two actors lacks the other fields too, yet the duplicate is what gets
    // reported, so repeats of a known field take precedence over missing ones. The array case has
    // six values, with actor left off, and the message gives both the length found and the length
    // expected. Wrong types are reported with the value found, an integer in backquotes and a
    // string in double quotes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {no_actor.dump(), "missing field `actor`"},
        {R"({"actor":"a","actor":"b"})", "duplicate field `actor`"},
        {R"({"x":1,"x":2,)" + body, "no error"},  // repeated unknown keys are ignored
        {R"("x")", R"(invalid type: string "x", expected struct SyncSnapshot)"},
        {"[[],[],[],[],null,\"t\"]", "invalid length 6, expected struct SyncSnapshot with 7 elements"},
        {bad_dataset.dump(), "invalid type: integer `5`, expected struct CatalogDatasetRow"},
        {bad_rule.dump(), R"(invalid type: string "x", expected struct DqRuleRow)"},
        {bad_time.dump(), "invalid type: integer `5`, expected a string"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_error(text), error);
    }
    // Text that does not parse is reported through the same exception type. Just the phrase is
    // searched for, so the rest of the message may vary; an accepted document would give "no
    // error", which lacks the phrase, and fail as well.
    EXPECT_NE(read_error("{not json").find("invalid JSON"), std::string::npos);
}

}  // namespace
}  // namespace varnoth::memory
