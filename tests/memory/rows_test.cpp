// Row records: each one read from an in-memory row by column name and written as JSON, compared
// with a hand-written golden text; then the reading rules shared by all records.
#include "zolan_desktop/memory/row_record.hpp"
#include "zolan_desktop/memory/rows/agent_run_rows.hpp"
#include "zolan_desktop/memory/rows/documents_rows.hpp"
#include "zolan_desktop/memory/rows/meta_identity_rows.hpp"
#include "zolan_desktop/memory/rows/preferences_rows.hpp"
#include "zolan_desktop/memory/rows/proposal_rows.hpp"
#include "zolan_desktop/memory/rows/query_job_rows.hpp"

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
