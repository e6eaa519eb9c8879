// The one way an agent tool asks for a change: the newest agent policy is checked, then the
// change is queued as a pending proposal for a person. What is checked (kind, tier, owner) comes
// from the tool, never from its arguments.
#pragma once
#include "proposals/policy_runtime.hpp"
#include "tool_dispatch/tool_call.hpp"

#include <optional>
#include <string>

namespace varnoth {

struct MutationDocuments {
    std::string title;  // empty: the tool's own title
    Json before = Json::object();
    Json proposed = Json::object();
    Json after_preview = Json::object();
    Json critic_reasons = Json::array();
    Json cost_preview = Json::object();
};

// The proposal's idempotency key: "{run}:{tool}:{the argument request_id}", else
// "{run}:{tool}:{nonce or auto}"; empty for an empty request_id.
std::string request_id_for_step(const Json& args, const std::string& run_id, const std::string& tool);

// Throws ToolFailure "policy_deny: {reasons}" or the policy's parse error; returns the decision
// ("allow" or "require_approval") with its reasons. With no policy stored every mutation is allowed.
proposals::PolicyDecision enforce_policy_for_mutation(const KnowledgeBase& kb, const std::string& kind,
                                                      const std::string& risk_tier,
                                                      const std::optional<std::string>& owner);

// Gate, then queue. {"proposal": the stored proposal, "queued": true only while it is pending}.
// Refuses a tool without a mutation entry, an empty request id, and a request id whose proposal
// belongs to another run or to the page.
Json gate_and_enqueue(const ToolCall& call, const MutationDocuments& documents);

// gate_and_enqueue as a proposing tool's answer: the payload, and the summary
// {"queued", "kind": the proposal kind} with the tool's confidence and rationale.
ToolSuccess queue_proposal(const ToolCall& call, const MutationDocuments& documents, double confidence,
                           const char* rationale);

}  // namespace varnoth
