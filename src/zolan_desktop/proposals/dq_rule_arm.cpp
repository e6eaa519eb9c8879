/*
 * Stores the rule carried by an approved proposal and marks that proposal approved, both on one
 * connection and under a single commit. Id, name, severity and payload are settled first, each
 * with a fallback, and only then is a connection acquired. The payload is converted for the active
 * engine's dialect and normalised before the upsert, and the status write comes last, so a rule
 * that cannot be stored never reaches it.
 */
#include "proposals/dq_rule_arm.hpp"

#include "common/json_member.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "pipeline/dq_rules.hpp"
#include "quality/accepted_rule.hpp"
#include "query_engine/engine.hpp"
#include "sql/quoting.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::proposals {
namespace {

// rule_id when present (and only if a string), else ruleId.
std::optional<std::string> rule_id_of(const Json& rule) {
    if (rule.is_object() && rule.contains("rule_id")) return optional_member_text(rule, "rule_id");
    return optional_member_text(rule, "ruleId");
}

}  // namespace

std::string approve_dq_rule(const ApprovalContext& ctx, const Json& proposed) {
    // The rule may sit under a "rule" member or be the whole document.
    const Json& rule = proposed.is_object() && proposed.contains("rule") ? proposed["rule"] : proposed;
    // Proposal 42 without a rule id is stored as "rule_p42", so the fallback is the same each time
    // that proposal is applied.
    const std::string rule_id =
        rule_id_of(rule).value_or("rule_p" + std::to_string(ctx.proposal.proposal_id));
    const std::string name = optional_member_text(rule, "name").value_or("Approved DQ rule");
    const std::string severity = optional_member_text(rule, "severity").value_or("medium");
    // Without a rule_json text the whole rule object becomes the payload; the replace handler
    // keeps invalid UTF-8 from making dump throw.
    const std::string payload =
        optional_member_text(rule, "rule_json").value_or(rule.dump(-1, ' ', false, Json::error_handler_t::replace));

    // A rule drafted in the editors' form is stored as the rule command stores it.
    const sql::Dialect dialect = sql::dialect_for_engine_kind(ctx.engine ? ctx.engine->engine_kind() : "");

    auto conn = ctx.kb.acquire();
    memory::Transaction tx(*conn);
    // Only conversion and upsert get the prefix; an error from the status write keeps its own
    // text.
    try {
        const std::string input = quality::rule_store_input(payload, dialect);
        memory::upsert_dq_rule(*conn, rule_id, name, pipeline::normalize_dq_rule_payload(input), severity);
    } catch (const Error& e) {
        throw Error(std::string("dq_rule apply failed: ") + e.what());
    }
    memory::write_unified_proposal_status(*conn, ctx.proposal.proposal_id, "approved", {ctx.decided_by},
                                          /*only_from_pending=*/true, ctx.revision.revision_index);
    tx.commit();
    return rule_id;
}

}  // namespace varnoth::proposals
