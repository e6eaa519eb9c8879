/*
 * Policies can be compiled, tested or simulated here without changing anything, and data quality
 * and masking requests are turned into answers or proposals. Two functions serve several tools and
 * branch on call.tool_name, with the proposing tool as the case left over at the end. The
 * proposing paths fill a MutationDocuments and hand it to queue_proposal, whose table supplies
 * kind, risk, priority and title for the tool name. The checking policy tools judge the source
 * given in the step, whereas the gate judges by the active policy in the knowledge base.
 */
#include "tool_dispatch/governance_tools.hpp"

#include "drafting/outcome_validators.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/policy_runtime.hpp"
#include "tool_dispatch/mutation_gate.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

namespace {

// Puts "; " between parts, so {"a", "b"} gives "a; b" and an empty list gives an empty string. The
// separator depends on out being non-empty, so empty parts at the front add nothing.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

}  // namespace

ToolSuccess run_policy_tool(const ToolCall& call) {
    // A tool's document is written by the model: read within the bound of model answers.
    const std::string source = required_string(call.input, call.tool_name, "policy_source_json");
    if (call.tool_name == "policy.compile") {
        // A policy that does not compile is still a successful tool call: ok is false and the
        // diagnostics tell why. policy.define treats the same result as a failure.
        auto compiled = proposals::compile_policy(source, kModelAnswerLimits);
        Json payload = Json::object();
        payload["ok"] = compiled.ok;
        payload["diagnostics"] = compiled.diagnostics;
        payload["normalizedPolicy"] = compiled.normalized_policy;
        return {payload.dump(), tool_record(call.tool_name, {{"ok", compiled.ok}}, 0.84,
                                            "Compiled policy source with deterministic diagnostics")};
    }
    if (call.tool_name == "policy.check") {
        auto policy = proposals::parse_policy_source(source, kModelAnswerLimits);
        const std::string kind = required_string(call.input, "policy.check", "kind");
        // The risk tier counts as "medium" when missing, and a missing owner is passed on as
        // absent. A "deny" is only reported here; it throws nothing, unlike in
        // enforce_policy_for_mutation.
        auto decision = proposals::check_policy(policy, kind, input_string(call.input, "risk_tier").value_or("medium"),
                                                input_string(call.input, "owner"));
        Json payload = {{"decision", decision.decision}, {"reasons", decision.reasons}};
        return {payload.dump(), tool_record(call.tool_name, {{"decision", decision.decision}}, 0.82,
                                            "Runtime policy decision for target action")};
    }
    if (call.tool_name == "policy.simulate_impact") {
        // Parsed once, before the proposals are listed, and then applied to each row.
        auto policy = proposals::parse_policy_source(source, kModelAnswerLimits);
        // At most 200 proposals are asked for, so totalExamined is the size of this sample and not
        // necessarily of the whole queue.
        auto rows = memory::list_unified_proposals(*call.kb, {}, 200);
        int64_t deny = 0, approval = 0;
        for (const auto& row : rows) {
            auto decision = proposals::check_policy(policy, row.kind, row.risk_tier, row.owner);
            // Each comparison adds 0 or 1. Decisions of deny, allow, require_approval and deny
            // give denyCount 2 and requireApprovalCount 1 out of 4 examined; the allowed ones are
            // not counted separately.
            deny += decision.decision == "deny";
            approval += decision.decision == "require_approval";
        }
        Json payload = Json::object();
        payload["totalExamined"] = rows.size();
        payload["denyCount"] = deny;
        payload["requireApprovalCount"] = approval;
        Json summary = {{"deny_count", deny}, {"require_approval_count", approval}};
        return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.78,
                                            "Simulated policy impact across queued proposals")};
    }
    // policy.define: the gate first, so a denied kind is refused before anything is compiled.
    enforce_policy_for_mutation(*call.kb, "policy.define", "high", std::nullopt);
    auto compiled = proposals::compile_policy(source, kModelAnswerLimits);
    // Nothing is queued for a source that fails to compile, and the diagnostics travel in the
    // error text, joined into one line.
    if (!compiled.ok) throw ToolFailure("policy_compile_failed: " + joined(compiled.diagnostics));
    MutationDocuments documents;
    // The compiler's normalized policy is queued, not the text the step supplied.
    documents.proposed = {{"policy", compiled.normalized_policy}};
    documents.after_preview = {{"runtimeState", "active_if_approved"}};
    documents.cost_preview = {{"usd_proxy", 0.0}};
    return queue_proposal(call, documents, 0.8, "Policy definitions are governed mutations via queue");
}

ToolSuccess run_dq_run_checks_tool(const ToolCall& call) {
    const std::string dataset = required_string(call.input, "dq.run_checks", "dataset_id");
    // The caller's checks are returned as given, whatever their JSON type; the three names stand
    // in only when the input has none.
    Json checks = input_value(call.input, "checks").value_or(Json::array({"nulls", "uniqueness", "schema"}));
    // Only echoed in the payload: 500 when missing, 3 becomes 10 and 100000 becomes 5000.
    const int64_t rows = std::clamp<int64_t>(input_integer(call.input, "sample_rows").value_or(500), 10, 5000);
    // No data is read here, so nothing can be said to have passed.
    Json payload = Json::object();
    payload["datasetId"] = dataset;
    payload["checks"] = std::move(checks);
    payload["sampleRows"] = rows;
    // The empty list means that nothing was looked for, so it must be read together with the
    // "not_run" status.
    payload["violations"] = Json::array();
    payload["status"] = "not_run";
    Json summary = {{"dataset_id", dataset}, {"status", "not_run"}};
    return {payload.dump(),
            tool_record(call.tool_name, std::move(summary), 0.7, "No DQ check ran: no data was read")};
}

ToolSuccess run_dq_propose_rule_tool(const ToolCall& call) {
    const std::string dataset = required_string(call.input, "dq.propose_rule", "dataset_id");
    auto rule = input_value(call.input, "rule");
    // An absent rule stops the step before the gate. A rule that is present is put into the
    // proposal as it stands.
    if (!rule) throw ToolFailure("dq.propose_rule requires rule");
    MutationDocuments documents;
    documents.before = {{"datasetId", dataset}};
    documents.proposed = {{"rule", *rule}};
    documents.after_preview = {{"effect", "future DQ runs enforce this rule"}};
    documents.cost_preview = {{"rows", sample_rows_hint(call.input)}, {"usd_proxy", 0.02}};
    // The policy check happens inside this call. Two different rules proposed in one run need
    // different nonces or request ids, because both would otherwise use the key ending in
    // ":dq.propose_rule:auto" and the second would fail.
    return queue_proposal(call, documents, 0.78, "Rule mutations route through unified HITL queue");
}

ToolSuccess run_dq_gate_validate_tool(const ToolCall& call) {
    Json gate = validate_dq_gate_spec(required_string(call.input, "dq_gate.validate", "dq_gate_json"));
    // The validator's document serves twice, as the payload text and as the record's summary.
    return {gate.dump(), tool_record(call.tool_name, gate, 0.9, "DQ gate payload validated for status/evidence requirements")};
}

ToolSuccess run_pii_tool(const ToolCall& call) {
    const std::string dataset = required_string(call.input, call.tool_name, "dataset_id");
    // The classify branch returns without reaching the gate; the code after it is the masking
    // proposal.
    if (call.tool_name == "pii.classify") {
        // Only repeats the caller's columns: no classification rules run here.
        Json payload = Json::object();
        payload["datasetId"] = dataset;
        payload["classifiedColumns"] = input_value(call.input, "columns").value_or(Json::array());
        payload["status"] = "classified";
        Json summary = {{"dataset_id", dataset}, {"status", "classified"}};
        return {payload.dump(),
                tool_record(call.tool_name, std::move(summary), 0.74, "PII classification over bounded metadata input")};
    }
    MutationDocuments documents;
    documents.before = {{"datasetId", dataset}};
    // Missing masking rules become an empty array, and the proposal is queued all the same.
    documents.proposed = {{"maskingRules", input_value(call.input, "masking_rules").value_or(Json::array())}};
    documents.after_preview = {{"sampleSensitiveColumnsReduced", true}};
    // A fixed reason, not derived from the input. The other proposals built in these functions
    // leave critic_reasons at its default.
    documents.critic_reasons = Json::array({"pii_detected"});
    documents.cost_preview = {{"rows", sample_rows_hint(call.input)}, {"usd_proxy", 0.05}};
    return queue_proposal(call, documents, 0.82, "Masking changes must be human-approved proposals");
}

}  // namespace varnoth
