#include "tool_dispatch/mutation_gate.hpp"

#include "memory/agent_policy_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/unified_queue.hpp"

#include <nlohmann/json.hpp>

#include <map>

namespace varnoth {

namespace {

struct MutationEntry {
    const char* policy_kind;
    const char* policy_risk;
    const char* proposal_kind;
    const char* title;
    const char* risk;
    std::int64_t priority;
    const char* owner;  // null: none
};

const std::map<std::string, MutationEntry, std::less<>>& mutations() {
    static const std::map<std::string, MutationEntry, std::less<>> table = {
        {"publish.embed_bundle",
         {"publish_embed", "high", "publish_embed", "Publish embed bundle", "high", 75, "agent.publish.embed_bundle"}},
        {"dashboard.auto", {"dashboard_spec", "medium", "dashboard_spec", "", "medium", 82, "agent.dashboard.auto"}},
        {"policy.define", {"policy.define", "high", "governance_rule", "Define policy-as-code runtime", "high", 92, nullptr}},
        {"lake.provision",
         {"lake_provision", "high", "lake_provision", "Lakehouse provision request", "high", 90, "agent.lake.provision"}},
        {"wrangle.propose_patch",
         {"wrangle.propose_patch", "medium", "sql_patch", "Wrangle transformation patch", "medium", 70, nullptr}},
        {"dq.propose_rule", {"dq.propose_rule", "medium", "dq_rule", "Propose DQ rule update", "medium", 65, nullptr}},
        {"pipeline.propose_patch",
         {"pipeline.propose_patch", "high", "pipeline_node", "Self-healing pipeline patch", "high", 95, nullptr}},
        {"pii.propose_masking",
         {"pii.propose_masking", "high", "governance_rule", "PII masking policy proposal", "high", 90, nullptr}},
    };
    return table;
}

}  // namespace

std::string request_id_for_step(const Json& args, const std::string& run_id, const std::string& tool) {
    // The model's id stays under the run and the tool: it can neither name another run's proposal
    // nor take the id the page gives its own (a dashboard the page then approves by itself).
    if (auto id = input_string(args, "request_id")) return id->empty() ? "" : run_id + ":" + tool + ":" + *id;
    return run_id + ":" + tool + ":" + input_string(args, "nonce").value_or("auto");
}

proposals::PolicyDecision enforce_policy_for_mutation(const KnowledgeBase& kb, const std::string& kind,
                                                      const std::string& risk_tier,
                                                      const std::optional<std::string>& owner) {
    auto policy = memory::get_active_agent_policy(kb);
    if (!policy) return {"allow", {"no active policy found; default allow"}};
    auto decision = proposals::check_policy(proposals::parse_policy_source(policy->policy_json), kind, risk_tier, owner);
    if (decision.decision == "deny") {
        std::string reasons;
        for (const auto& r : decision.reasons) reasons += (reasons.empty() ? "" : "; ") + r;
        throw ToolFailure("policy_deny: " + reasons);
    }
    return decision;
}

Json gate_and_enqueue(const ToolCall& call, const MutationDocuments& documents) {
    auto entry = mutations().find(call.tool_name);
    if (entry == mutations().end()) throw ToolFailure("No mutation contract for tool: " + call.tool_name);
    const MutationEntry& m = entry->second;
    const std::string request_id = request_id_for_step(call.input, call.run_id, call.tool_name);
    if (request_id.empty()) throw ToolFailure(call.tool_name + " requires a non-empty request_id");
    enforce_policy_for_mutation(*call.kb, m.policy_kind, m.policy_risk, std::nullopt);

    proposals::EnqueueInput input;
    input.request_id = request_id;
    input.kind = m.proposal_kind;
    input.title = documents.title.empty() ? m.title : documents.title;
    input.risk_tier = m.risk;
    input.priority = m.priority;
    if (m.owner) input.owner = m.owner;
    input.source_tool = call.tool_name;
    input.source_run_id = call.run_id;
    input.before_json = documents.before.dump();
    input.proposed_json = documents.proposed.dump();
    input.after_preview_json = documents.after_preview.dump();
    input.critic_reasons_json = documents.critic_reasons.dump();
    input.cost_preview_json = documents.cost_preview.dump();
    auto stored = proposals::enqueue_proposal(*call.kb, input);
    // An id that names a proposal this run did not raise (another run's, or the page's) is not
    // this tool's to report.
    if (stored.source_run_id != call.run_id || stored.source_tool != call.tool_name)
        throw ToolFailure("request_id '" + request_id + "' belongs to another proposal");
    // A repeat of the same change (a retried step) answers the proposal it queued; a different
    // change under the same key would be lost, so it fails and asks for a key of its own. The
    // first revision is the tool's: later ones are a person's.
    const auto revisions = memory::list_unified_proposal_revisions(*call.kb, stored.proposal_id);
    if (!revisions.empty() && revisions.front().proposed_json != input.proposed_json)
        throw ToolFailure("request_id '" + request_id +
                          "' already names a proposal with a different change; give this step its own nonce "
                          "or request_id");
    Json out = Json::object();
    out["proposal"] = memory::record_to_json(stored);
    out["queued"] = stored.status == "pending";
    return out;
}

ToolSuccess queue_proposal(const ToolCall& call, const MutationDocuments& documents, double confidence,
                           const char* rationale) {
    Json payload = gate_and_enqueue(call, documents);
    Json summary = {{"queued", payload["queued"]}, {"kind", payload["proposal"]["kind"]}};
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), confidence, rationale)};
}

}  // namespace varnoth
