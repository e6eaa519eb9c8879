/*
 * Describes the approval records field by field, so that shared record code can handle them
 * without a hand-written conversion for each type. Every schema() returns a constant
 * function-local object made on first use; no function depends on another having run. Members
 * ending in _json are plain strings, so a reader of the JSON form has to parse them in a second
 * step. The run link and the layout snapshot keep snake_case keys while the other records use
 * camelCase, so check the style before relying on a key.
 */
#include "zolan_desktop/memory/rows/proposal_rows.hpp"

namespace varnoth::memory {

// Concurrent first calls wait for a single construction, and the reference stays valid for the
// rest of the program.
const RecordSchema<UnifiedProposalRow>& UnifiedProposalRow::schema() {
    using R = UnifiedProposalRow;
    // The style derives each key from the listed name, so critic_reasons_json becomes
    // criticReasonsJson. owner, source_tool, source_run_id, both rejection fields and decided_by
    // are optionals, so a proposal nobody has decided can leave decided_by without a value; the
    // other text members can be empty but not absent.
    static const RecordSchema<R> s("UnifiedProposalRow", KeyStyle::camel_case,
                                   {
                                       {"proposal_id", &R::proposal_id},
                                       {"request_id", &R::request_id},
                                       {"kind", &R::kind},
                                       {"title", &R::title},
                                       {"risk_tier", &R::risk_tier},
                                       {"priority", &R::priority},
                                       {"owner", &R::owner},
                                       {"source_tool", &R::source_tool},
                                       {"source_run_id", &R::source_run_id},
                                       {"status", &R::status},
                                       {"critic_reasons_json", &R::critic_reasons_json},
                                       {"cost_preview_json", &R::cost_preview_json},
                                       {"rejection_category", &R::rejection_category},
                                       {"rejection_reason_text", &R::rejection_reason_text},
                                       {"decided_by", &R::decided_by},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<UnifiedProposalRevisionRow>& UnifiedProposalRevisionRow::schema() {
    using R = UnifiedProposalRevisionRow;
    // proposal_id has the same integer type as in UnifiedProposalRow, and revision_index tells the
    // revisions of one proposal apart. Both start at 0 in the struct, so a 0 does not by itself
    // show that a stored revision was read.
    static const RecordSchema<R> s("UnifiedProposalRevisionRow", KeyStyle::camel_case,
                                   {
                                       {"proposal_id", &R::proposal_id},
                                       {"revision_index", &R::revision_index},
                                       {"before_json", &R::before_json},
                                       {"proposed_json", &R::proposed_json},
                                       {"after_preview_json", &R::after_preview_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

const RecordSchema<OperatorPlaneSessionRow>& OperatorPlaneSessionRow::schema() {
    using R = OperatorPlaneSessionRow;
    // require_approval is an integer with default 0, not a bool, so code that fills or tests it
    // works with a number. Its key is requireApproval.
    static const RecordSchema<R> s("OperatorPlaneSessionRow", KeyStyle::camel_case,
                                   {
                                       {"session_id", &R::session_id},
                                       {"intent_text", &R::intent_text},
                                       {"constraints_json", &R::constraints_json},
                                       {"schema_signature", &R::schema_signature},
                                       {"require_approval", &R::require_approval},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<OperatorPlaneProposalRow>& OperatorPlaneProposalRow::schema() {
    using R = OperatorPlaneProposalRow;
    // session_id is text, as in OperatorPlaneSessionRow, while the record's own id is an integer.
    // The state is kept under approvalStatus, not under status as in UnifiedProposalRow, so code
    // that handles both kinds of proposal cannot use one key for the two.
    static const RecordSchema<R> s("OperatorPlaneProposalRow", KeyStyle::camel_case,
                                   {
                                       {"id", &R::id},
                                       {"session_id", &R::session_id},
                                       {"kind", &R::kind},
                                       {"title", &R::title},
                                       {"payload_json", &R::payload_json},
                                       {"evidence_json", &R::evidence_json},
                                       {"approval_status", &R::approval_status},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<OperatorPlaneProposalRunLinkRow>& OperatorPlaneProposalRunLinkRow::schema() {
    using R = OperatorPlaneProposalRunLinkRow;
    // proposal_id is an integer like OperatorPlaneProposalRow::id, while run_id is text. The link
    // carries the two ids and its times and nothing else, so details of the proposal or the run
    // have to be looked up separately.
    static const RecordSchema<R> s("OperatorPlaneProposalRunLinkRow", KeyStyle::snake_case,
                                   {
                                       {"proposal_id", &R::proposal_id},
                                       {"run_id", &R::run_id},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<AgentPolicyRow>& AgentPolicyRow::schema() {
    using R = AgentPolicyRow;
    // policy_id is text, unlike the integer ids of the proposals. The content of policy_json is
    // not parsed or checked here.
    static const RecordSchema<R> s("AgentPolicyRow", KeyStyle::camel_case,
                                   {
                                       {"policy_id", &R::policy_id},
                                       {"name", &R::name},
                                       {"policy_json", &R::policy_json},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<LayoutSnapshotRow>& LayoutSnapshotRow::schema() {
    using R = LayoutSnapshotRow;
    // proposal_id and dashboard_id are optional integers, so a snapshot tied to neither has no
    // value there, which stays distinct from an id of 0. configuration is a plain string like
    // recipe_json, although its name lacks the suffix.
    static const RecordSchema<R> s("LayoutSnapshotRow", KeyStyle::snake_case,
                                   {
                                       {"snapshot_id", &R::snapshot_id},
                                       {"spec_hash", &R::spec_hash},
                                       {"configuration", &R::configuration},
                                       {"recipe_json", &R::recipe_json},
                                       {"proposal_id", &R::proposal_id},
                                       {"dashboard_id", &R::dashboard_id},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
