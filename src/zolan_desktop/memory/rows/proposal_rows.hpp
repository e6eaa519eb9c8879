// Records of the approval side: the unified proposal queue and its revisions, operator-plane
// sessions, proposals and run links, agent policies and approved dashboard layouts. Columns
// holding JSON travel as strings of JSON text, never as nested objects.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

// JSON keys in camelCase.
struct UnifiedProposalRow {
    std::int64_t proposal_id = 0;
    std::string request_id;
    std::string kind;
    std::string title;
    std::string risk_tier;
    std::int64_t priority = 0;
    std::optional<std::string> owner;
    std::optional<std::string> source_tool;
    std::optional<std::string> source_run_id;
    std::string status;
    std::string critic_reasons_json;
    std::string cost_preview_json;
    std::optional<std::string> rejection_category;
    std::optional<std::string> rejection_reason_text;
    std::optional<std::string> decided_by;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<UnifiedProposalRow>& schema();
};

// JSON keys in camelCase.
struct UnifiedProposalRevisionRow {
    std::int64_t proposal_id = 0;
    std::int64_t revision_index = 0;
    std::string before_json;
    std::string proposed_json;
    std::string after_preview_json;
    std::string created_at;

    static const RecordSchema<UnifiedProposalRevisionRow>& schema();
};

// JSON keys in camelCase.
struct OperatorPlaneSessionRow {
    std::string session_id;
    std::string intent_text;
    std::string constraints_json;
    std::string schema_signature;
    std::int64_t require_approval = 0;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<OperatorPlaneSessionRow>& schema();
};

// JSON keys in camelCase.
struct OperatorPlaneProposalRow {
    std::int64_t id = 0;
    std::string session_id;
    std::string kind;
    std::string title;
    std::string payload_json;
    std::string evidence_json;
    std::string approval_status;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<OperatorPlaneProposalRow>& schema();
};

// No JSON form of its own.
struct OperatorPlaneProposalRunLinkRow {
    std::int64_t proposal_id = 0;
    std::string run_id;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<OperatorPlaneProposalRunLinkRow>& schema();
};

// JSON keys in camelCase.
struct AgentPolicyRow {
    std::string policy_id;
    std::string name;
    std::string policy_json;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<AgentPolicyRow>& schema();
};

// JSON keys in snake_case.
struct LayoutSnapshotRow {
    std::string snapshot_id;
    std::string spec_hash;
    std::string configuration;
    std::string recipe_json;
    std::optional<std::int64_t> proposal_id;
    std::optional<std::int64_t> dashboard_id;
    std::string created_at;

    static const RecordSchema<LayoutSnapshotRow>& schema();
};

}  // namespace varnoth::memory
