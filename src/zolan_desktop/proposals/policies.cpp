/*
 * Connects the policy commands to the policy runtime and the stores. Each input is read through
 * its schema, a table that ties struct members to JSON keys. Compiling reports problems as data,
 * defining turns the same problems into an exception and stores nothing, and checking and
 * simulating parse the source given in the input and ask check_policy for a decision. No stored
 * policy is consulted, and a simulation only counts.
 */
#include "proposals/policies.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "memory/agent_policy_store.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/policy_runtime.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::proposals {

using memory::KeyStyle;
using memory::RecordSchema;

// The table is a function-local static: built once on first use, with thread-safe initialisation,
// and valid to reference afterwards. A new member of the struct needs its own row here.
const RecordSchema<PolicyUpsertInput>& PolicyUpsertInput::schema() {
    using R = PolicyUpsertInput;
    static const RecordSchema<R> s("AgentPolicyUpsertInput", KeyStyle::camel_case,
                                   {{"policy_id", &R::policy_id}, {"name", &R::name}, {"policy_json", &R::policy_json}});
    return s;
}
PolicyUpsertInput PolicyUpsertInput::from_json(const Json& v) { return memory::record_from_json<PolicyUpsertInput>(v); }

const RecordSchema<PolicyDefineInput>& PolicyDefineInput::schema() {
    using R = PolicyDefineInput;
    static const RecordSchema<R> s(
        "PolicyDefineInput", KeyStyle::camel_case,
        {{"policy_id", &R::policy_id}, {"name", &R::name}, {"policy_source_json", &R::policy_source_json}});
    return s;
}
PolicyDefineInput PolicyDefineInput::from_json(const Json& v) { return memory::record_from_json<PolicyDefineInput>(v); }

const RecordSchema<PolicyCheckInput>& PolicyCheckInput::schema() {
    using R = PolicyCheckInput;
    // The owner is optional in the struct, and leaving it out matters: a policy with an owner
    // allowlist denies a check that names no owner.
    static const RecordSchema<R> s("PolicyCheckInput", KeyStyle::camel_case,
                                   {{"policy_source_json", &R::policy_source_json},
                                    {"kind", &R::kind},
                                    {"risk_tier", &R::risk_tier},
                                    {"owner", &R::owner}});
    return s;
}
PolicyCheckInput PolicyCheckInput::from_json(const Json& v) { return memory::record_from_json<PolicyCheckInput>(v); }

const RecordSchema<PolicySourceInput>& PolicySourceInput::schema() {
    using R = PolicySourceInput;
    static const RecordSchema<R> s("PolicySourceInput", KeyStyle::camel_case,
                                   {{"policy_source_json", &R::policy_source_json}, {"limit", &R::limit}});
    return s;
}
PolicySourceInput PolicySourceInput::from_json(const Json& v) { return memory::record_from_json<PolicySourceInput>(v); }

// A source that cannot be parsed is an ordinary result here: ok is false, the parse message is the
// one diagnostic and the normalised policy is an empty object.
Json compile_policy_json(const std::string& source) {
    PolicyCompileResult result = compile_policy(source);
    return Json{{"ok", result.ok}, {"diagnostics", result.diagnostics}, {"normalizedPolicy", result.normalized_policy}};
}

memory::AgentPolicyRow define_policy(const AppState& app, const PolicyDefineInput& input) {
    PolicyCompileResult result = compile_policy(input.policy_source_json);
    if (!result.ok) {
        std::string joined;
        // All diagnostics are reported at once, for example "deny_kinds contains empty value;
        // require_approval_risk_tiers contains empty value".
        for (const std::string& d : result.diagnostics) joined += (joined.empty() ? "" : "; ") + d;
        throw InvalidInput("policy_compile_failed: " + joined);
    }
    return memory::upsert_agent_policy(*app.require_knowledge_base(), input.policy_id, input.name, input.policy_source_json);
}

// This parses without compiling, so a blank entry that define_policy would refuse still yields a
// decision here. A source that does not parse throws instead.
Json check_policy_json(const PolicyCheckInput& input) {
    PolicyDecision decision =
        check_policy(parse_policy_source(input.policy_source_json), input.kind, input.risk_tier, input.owner);
    return Json{{"decision", decision.decision}, {"reasons", decision.reasons}};
}

Json simulate_policy_impact(const AppState& app, const PolicySourceInput& input) {
    // Parsed once for all rows, and before the knowledge base is asked for, so a bad source is
    // reported first.
    const PolicyDocument policy = parse_policy_source(input.policy_source_json);
    const auto queue = memory::list_unified_proposals(*app.require_knowledge_base(), {}, input.limit.value_or(200));
    std::int64_t deny = 0, require_approval = 0, allow = 0;
    for (const memory::UnifiedProposalRow& p : queue) {
        const std::string decision = check_policy(policy, p.kind, p.risk_tier, p.owner).decision;
        // The last branch takes whatever is neither deny nor require_approval, so the three counts
        // add up to totalExamined: 200 rows with 30 denied and 50 needing approval leave 120
        // allowed. A further decision value in check_policy would be counted as allowed until it
        // gets its own branch.
        if (decision == "deny") ++deny;
        else if (decision == "require_approval") ++require_approval;
        else ++allow;
    }
    return Json{{"totalExamined", static_cast<std::int64_t>(queue.size())},
                {"denyCount", deny},
                {"requireApprovalCount", require_approval},
                {"allowCount", allow}};
}

}  // namespace varnoth::proposals
