// The agent tools over policies, data quality and personal data. The proposing ones only queue a
// proposal for a person; none reads data or touches an engine.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

// policy.compile, policy.check, policy.simulate_impact and policy.define.
ToolSuccess run_policy_tool(const ToolCall& call);
ToolSuccess run_dq_run_checks_tool(const ToolCall& call);
ToolSuccess run_dq_propose_rule_tool(const ToolCall& call);
ToolSuccess run_dq_gate_validate_tool(const ToolCall& call);
// pii.classify and pii.propose_masking.
ToolSuccess run_pii_tool(const ToolCall& call);

}  // namespace varnoth
