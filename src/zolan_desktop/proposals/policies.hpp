// The services behind the agent-policy and policy-language commands.
#pragma once
#include "memory/row_record.hpp"
#include "memory/rows/proposal_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {
struct AppState;
}

namespace varnoth::proposals {

// {"policyId", "name", "policyJson"}: the text stored as given, never compiled.
struct PolicyUpsertInput {
    std::string policy_id;
    std::string name;
    std::string policy_json;

    static const memory::RecordSchema<PolicyUpsertInput>& schema();
    static PolicyUpsertInput from_json(const Json& value);
};

// {"policyId", "name", "policySourceJson"}: stored only when it compiles cleanly.
struct PolicyDefineInput {
    std::string policy_id;
    std::string name;
    std::string policy_source_json;

    static const memory::RecordSchema<PolicyDefineInput>& schema();
    static PolicyDefineInput from_json(const Json& value);
};

struct PolicyCheckInput {
    std::string policy_source_json;
    std::string kind;
    std::string risk_tier;
    std::optional<std::string> owner;

    static const memory::RecordSchema<PolicyCheckInput>& schema();
    static PolicyCheckInput from_json(const Json& value);
};

// policy_compile's input and policy_simulate_impact's (which also reads `limit`).
struct PolicySourceInput {
    std::string policy_source_json;
    std::optional<std::int64_t> limit;

    static const memory::RecordSchema<PolicySourceInput>& schema();
    static PolicySourceInput from_json(const Json& value);
};

// {"ok", "diagnostics", "normalizedPolicy"}.
Json compile_policy_json(const std::string& source);

// Compiles first (failing with "policy_compile_failed: {diagnostics joined by "; "}"), then
// stores the source text unchanged. The knowledge base is looked at only after a clean compile.
memory::AgentPolicyRow define_policy(const AppState& app, const PolicyDefineInput& input);

// {"decision", "reasons"}.
Json check_policy_json(const PolicyCheckInput& input);

// Replays the queue (every status, highest priority first, 200 rows unless `limit` says otherwise)
// against the policy: {"totalExamined", "denyCount", "requireApprovalCount", "allowCount"}.
Json simulate_policy_impact(const AppState& app, const PolicySourceInput& input);

}  // namespace varnoth::proposals
