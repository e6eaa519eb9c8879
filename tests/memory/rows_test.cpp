// Row records: each one read from an in-memory row by column name and written as JSON, compared
// with a hand-written golden text; then the reading rules shared by all records.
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
#include <string>
#include <vector>

namespace varnoth::memory {
namespace {

using Null = MemoryRow::Null;

struct RecordCase {
    std::string record;
    MemoryRow row;
    std::string golden;
    std::function<std::string(const RowView&)> read_and_write;
    std::vector<std::string> columns;
};

template <Record R>
RecordCase record_case(MemoryRow row, std::string golden) {
    std::vector<std::string> columns;
    for (const auto& f : R::schema().fields) columns.push_back(f.name);
    return {R::schema().name, std::move(row), std::move(golden),
            [](const RowView& r) { return Json(read_record<R>(r)).dump(); }, std::move(columns)};
}

std::vector<RecordCase> record_cases() {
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

TEST(RowRecords, EachRecordReadsItsColumnsAndWritesItsGoldenJson) {
    for (const RecordCase& c : record_cases()) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(c.read_and_write(c.row), c.golden);
    }
}

// Every column a record reads is required: without it the read names that column.
TEST(RowRecords, EachRecordFailsNamingAMissingColumn) {
    for (const RecordCase& c : record_cases()) {
        for (const std::string& column : c.columns) {
            SCOPED_TRACE(c.record + "." + column);
            MemoryRow row = c.row;
            row.erase(column);
            try {
                c.read_and_write(row);
                ADD_FAILURE() << "read without the column succeeded";
            } catch (const RowReadError& e) {
                EXPECT_EQ(std::string(e.what()), "Invalid column name: " + column);
            }
        }
    }
}

}  // namespace
}  // namespace varnoth::memory
