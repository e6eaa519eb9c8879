// The policy runtime: reading an agent policy text, compiling it into diagnostics and its
// normalised form, and deciding one action against it. Pure functions.
#pragma once
#include "common/json.hpp"
#include "common/json_describe.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::proposals {

struct PolicyDocument {
    std::vector<std::string> deny_kinds;
    std::vector<std::string> require_approval_risk_tiers;
    std::vector<std::string> owner_allowlist;

    // {"denyKinds", "requireApprovalRiskTiers", "ownerAllowlist"}, each an array.
    Json to_json() const;
};

struct PolicyCompileResult {
    std::vector<std::string> diagnostics;
    Json normalized_policy;  // {} when the source did not parse
    bool ok = false;
};

struct PolicyDecision {
    std::string decision;  // "deny", "require_approval" or "allow"
    std::vector<std::string> reasons;
};

// An object of the three lists (each optional; null, a repeated key or a non-string entry is an
// error) or an array of them by position. Throws InvalidInput
// "policy_parse: invalid json policy source: {reader's message}", also past `limits`.
PolicyDocument parse_policy_source(std::string_view source, JsonLimits limits = {});

PolicyCompileResult compile_policy(std::string_view source, JsonLimits limits = {});

// Kinds and owners match exactly, risk tiers ignoring ASCII case; the first rule that applies wins.
PolicyDecision check_policy(const PolicyDocument& policy, std::string_view kind, std::string_view risk_tier,
                            const std::optional<std::string>& owner);

}  // namespace varnoth::proposals
