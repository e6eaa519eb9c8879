// The approval arms by kind. Kinds are compared exactly.
#include "proposals/approval_arms.hpp"
#include "common/json_optional.hpp"

#include "catalog/quality_gate.hpp"
#include "common/log.hpp"
#include "common/json_describe.hpp"
#include "drafting/outcome_validators.hpp"
#include "memory/agent_policy_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/sql_patch_attempt_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "proposals/dq_rule_arm.hpp"
#include "proposals/policy_runtime.hpp"
#include "proposals/sources.hpp"
#include "sessions/guardrails.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::proposals {
namespace {


std::string ms() { return std::to_string(now_ms()); }

// An outcome fact's evidence, as compact JSON.
std::string evidence_text(const Json& evidence) {
    return evidence.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_proposed(const memory::UnifiedProposalRevisionRow& revision, const std::string& kind) {
    try {
        return parse_json_text(revision.proposed_json);
    } catch (const JsonSyntaxError& e) {
        throw Error(kind + " proposed_json parse error: " + e.what());
    }
}

// The row after a status change committed on a connection of the arm's own.
memory::UnifiedProposalRow read_back(const ApprovalContext& ctx) {
    auto row = memory::get_unified_proposal(ctx.kb, ctx.proposal.proposal_id);
    if (!row) throw Error("unified proposal missing after status update");
    return *row;
}

memory::UnifiedProposalRow mark_approved(const ApprovalContext& ctx) {
    return memory::set_unified_proposal_status(ctx.kb, ctx.proposal.proposal_id, "approved", {ctx.decided_by},
                                               /*only_from_pending=*/true, ctx.revision.revision_index);
}

// The approved status and the arm's own writes in one transaction: an effect the approval is
// refused over does not stand, and an approval whose effect could not be written stays pending.
template <class Writes>
memory::UnifiedProposalRow approve_with(const ApprovalContext& ctx, Writes&& writes) {
    {
        auto conn = ctx.kb.acquire();
        memory::Transaction tx(*conn);
        memory::write_unified_proposal_status(*conn, ctx.proposal.proposal_id, "approved", {ctx.decided_by},
                                              /*only_from_pending=*/true, ctx.revision.revision_index);
        writes(*conn);
        tx.commit();
    }
    return read_back(ctx);
}

void fact(const ApprovalContext& ctx, const std::string& scope, const std::string& key, const std::string& value,
          const Json& evidence) {
    write_outcome_fact(ctx.kb, ctx.workspace_id, scope, key, value, ctx.decided_by, evidence);
}

// dq_gate and mapping_spec: validate the approved revision, approve, record the normalised spec.
// A gate records the promotion it opens as well, as stored, so that a change of it closes the gate.
memory::UnifiedProposalRow apply_validated_spec(const ApprovalContext& ctx, bool gate) {
    const std::string& proposed = ctx.revision.proposed_json;
    const Json validated = gate ? validate_dq_gate_spec(proposed) : validate_mapping_spec_v1(proposed);
    const Json gated = gate ? catalog::bind_gate_to_promotion(ctx.kb, validated["promotion_id"].get<std::string>(),
                                                              parse_proposed(ctx.revision, "dq_gate"),
                                                              ctx.revision.created_at)
                            : Json();
    Json evidence = {{"proposalId", ctx.proposal.proposal_id},
                     {"validated", validated},
                     {"decidedBy", or_null(ctx.decided_by)}};
    if (!gate) {
        auto row = mark_approved(ctx);
        fact(ctx, "curation_mappings", validated["mapping_id"].get<std::string>() + ":" + ms(),
             "approved_mapping_spec_v1", evidence);
        return row;
    }
    // The evidence fact is what opens the promotion, so it commits with the approval: an approval
    // that cannot write it stays pending rather than approved over a gate still closed.
    evidence["promotion"] = gated;
    return approve_with(ctx, [&](memory::Connection& conn) {
        memory::put_workspace_memory_fact(conn, ctx.workspace_id, "dq_gate_evidence",
                                          validated["promotion_id"].get<std::string>(), "approved_dq_gate",
                                          ctx.decided_by, evidence_text(evidence), std::nullopt);
    });
}

// The SQL of a patch document: patch.sql, patch.sqlStatement, sql, sqlStatement; the first member
// present decides, and only a string is SQL.
std::optional<std::string> patch_sql(const Json& doc) {
    auto first_present = [](const Json& object) -> const Json* {
        if (!object.is_object()) return nullptr;
        for (const char* key : {"sql", "sqlStatement"})
            if (auto it = object.find(key); it != object.end()) return &*it;
        return nullptr;
    };
    const Json* found = nullptr;
    if (auto patch = doc.find("patch"); doc.is_object() && patch != doc.end()) found = first_present(*patch);
    if (!found) found = first_present(doc);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Runs the patch's SQL under an attempt record committed first, so that an approval whose SQL ran
// but whose status write failed (or whose process died) is never run again. The record is removed
// only when the engine answers that the SQL failed: after a time-out or a cancel the call may
// still finish on the source, so it stays.
void run_sql_patch(const ApprovalContext& ctx, const std::string& sql) {
    if (!ctx.engine) throw Error("sql_patch execution failed: no query engine is active");
    const std::int64_t id = ctx.proposal.proposal_id;
    memory::begin_sql_patch_attempt(ctx.kb, id, ctx.revision.revision_index);
    GuardedOutcome outcome = run_query_on_engine(ctx.engine, sql);
    if (outcome.ok()) return;
    const std::string& code = outcome.error->code;
    if (code == "query_execution_failed" || code == "stale_session") {
        try {
            memory::close_sql_patch_attempt(ctx.kb, id);
        } catch (const std::exception& e) {
            // The record stays open and the next approval is refused: safe, if not needed.
            log::warn("zolan_desktop::proposals", "sql_patch attempt of proposal " + std::to_string(id) +
                                                      " not cleared: " + e.what());
        }
    }
    throw Error("sql_patch execution failed: " + outcome.error->message);
}

// The approval, its outcome fact and the end of the attempt commit together: until they have,
// the open attempt refuses a second run.
memory::UnifiedProposalRow apply_sql_patch(const ApprovalContext& ctx) {
    const auto sql = patch_sql(parse_proposed(ctx.revision, "sql_patch"));
    if (sql) run_sql_patch(ctx, *sql);
    const std::int64_t id = ctx.proposal.proposal_id;
    const Json evidence = {{"proposalId", id}, {"executed", sql.has_value()}, {"decidedBy", or_null(ctx.decided_by)}};
    return approve_with(ctx, [&](memory::Connection& conn) {
        memory::close_sql_patch_attempt(conn, id);
        memory::put_workspace_memory_fact(conn, ctx.workspace_id, "applied_patches",
                                          "sql_patch:" + std::to_string(id) + ":" + ms(),
                                          sql ? "executed_sql_patch" : "approved_sql_patch_no_sql", ctx.decided_by,
                                          evidence_text(evidence), std::nullopt);
    });
}

memory::UnifiedProposalRow apply_dashboard_spec(const ApprovalContext& ctx) {
    const std::string configuration = validate_and_normalize_dashboard_document_v2(ctx.revision.proposed_json);
    auto approval = memory::finalize_dashboard_spec_approval(ctx.kb, ctx.proposal.proposal_id,
                                                             ctx.revision.revision_index, configuration,
                                                             "snap_" + random_hex128(), ctx.decided_by);
    fact(ctx, "outcome_artifacts",
         "dashboard_spec:" + std::to_string(ctx.proposal.proposal_id) + ":" + approval.snapshot_id,
         "approved_dashboard_layout_snapshot",
         {{"proposalId", ctx.proposal.proposal_id},
          {"dashboardId", approval.dashboard_id},
          {"snapshotId", approval.snapshot_id},
          {"decidedBy", or_null(ctx.decided_by)}});
    return approval.proposal;
}

// The policy and the approval commit together: a refused status change leaves no policy in force.
memory::UnifiedProposalRow approve_putting_in_force(const ApprovalContext& ctx, const std::string& policy) {
    return approve_with(ctx, [&](memory::Connection& conn) {
        memory::upsert_agent_policy(conn, "policy_p" + std::to_string(ctx.proposal.proposal_id), ctx.proposal.title,
                                    policy);
    });
}

memory::UnifiedProposalRow apply_governance_rule(const ApprovalContext& ctx) {
    const Json doc = parse_proposed(ctx.revision, "governance_rule");
    const std::string key = "policy_p" + std::to_string(ctx.proposal.proposal_id) + "_" + ms();
    auto member_or = [&](const char* name, const Json& fallback) {
        if (doc.is_object())
            if (auto it = doc.find(name); it != doc.end()) return *it;
        return fallback;
    };
    // A policy.define proposal puts its policy in force: the mutation gate reads the newest stored
    // agent policy. A document that no longer parses (an edited revision) would make the gate refuse
    // every agent change, so it fails the approval instead. Masking proposals share the kind and
    // carry no policy.
    std::optional<std::string> policy;
    if (ctx.proposal.source_tool == "policy.define") {
        policy = member_or("policy", doc).dump();
        parse_policy_source(*policy);
    }
    // Approved first, then the fact: a failed status change leaves no "active_policy" behind.
    auto row = policy ? approve_putting_in_force(ctx, *policy) : mark_approved(ctx);
    fact(ctx, "governance_policies", key, "active_policy",
         {{"proposalId", ctx.proposal.proposal_id},
          {"policy", member_or("policy", doc)},
          {"maskingRules", member_or("maskingRules", nullptr)},
          {"decidedBy", or_null(ctx.decided_by)},
          {"activatedAt", now_ms()}});
    return row;
}

memory::UnifiedProposalRow apply_placeholder(const ApprovalContext& ctx) {
    auto row = mark_approved(ctx);
    fact(ctx, "outcome_artifacts", ctx.proposal.kind + ":" + std::to_string(ctx.proposal.proposal_id),
         "approved_phase4_outcome_placeholder",
         {{"proposalId", ctx.proposal.proposal_id}, {"kind", ctx.proposal.kind},
          {"decidedBy", or_null(ctx.decided_by)}});
    return row;
}

}  // namespace

bool has_approval_arm(std::string_view kind) {
    for (std::string_view k : {"dq_rule", "dq_gate", "sql_patch", "mapping_spec", "publish_embed", "lake_provision",
                               "dashboard_spec", "governance_rule"})
        if (kind == k) return true;
    return false;
}

memory::UnifiedProposalRow apply_approval_arm(const ApprovalContext& ctx) {
    const std::string& kind = ctx.proposal.kind;
    if (kind == "dq_rule") {
        const std::string rule_id = approve_dq_rule(ctx, parse_proposed(ctx.revision, "dq_rule"));
        auto row = read_back(ctx);
        fact(ctx, "dq_rules", rule_id + ":" + ms(), "approved_dq_rule",
             {{"proposalId", ctx.proposal.proposal_id}, {"ruleId", rule_id},
              {"decidedBy", or_null(ctx.decided_by)}});
        return row;
    }
    if (kind == "dq_gate") return apply_validated_spec(ctx, true);
    if (kind == "mapping_spec") return apply_validated_spec(ctx, false);
    if (kind == "sql_patch") return apply_sql_patch(ctx);
    if (kind == "dashboard_spec") return apply_dashboard_spec(ctx);
    if (kind == "governance_rule") return apply_governance_rule(ctx);
    return apply_placeholder(ctx);
}

void write_outcome_fact(const KnowledgeBase& kb, const std::string& workspace_id, const std::string& scope,
                        const std::string& key, const std::string& value_text,
                        const std::optional<std::string>& decided_by, const Json& evidence) {
    try {
        memory::upsert_workspace_memory_fact(kb, workspace_id, scope, key, value_text, decided_by,
                                             evidence_text(evidence), std::nullopt);
    } catch (const std::exception& e) {
        log::warn("zolan_desktop::proposals", "outcome fact " + scope + "/" + key + " not written: " + e.what());
    }
}

}  // namespace varnoth::proposals
