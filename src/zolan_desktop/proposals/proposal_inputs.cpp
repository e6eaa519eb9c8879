/*
 * Ties the JSON keys of four command inputs to their struct fields. Each record has one table,
 * built on first use and shared from then on, and a from_json that hands the value to the generic
 * record reader under the record's own type. No default or cross-field rule is applied here, so a
 * caller gets unset optionals as they came.
 */
#include "proposals/proposal_inputs.hpp"

namespace varnoth::proposals {

using memory::KeyStyle;
using memory::RecordSchema;

// The static is built once, even when threads race to the first call, and lives until the program
// ends, so the returned reference stays valid.
const RecordSchema<EnqueueInput>& EnqueueInput::schema() {
    using R = EnqueueInput;
    // Each row pairs a snake_case name with a member pointer; under camel_case the JSON key for
    // request_id is requestId. A field added to the struct needs a row here too, or no key is tied
    // to it.
    static const RecordSchema<R> s("UnifiedProposalEnqueueInput", KeyStyle::camel_case,
                                   {{"request_id", &R::request_id},
                                    {"kind", &R::kind},
                                    {"title", &R::title},
                                    {"risk_tier", &R::risk_tier},
                                    {"priority", &R::priority},
                                    {"owner", &R::owner},
                                    {"source_tool", &R::source_tool},
                                    {"source_run_id", &R::source_run_id},
                                    {"before_json", &R::before_json},
                                    {"proposed_json", &R::proposed_json},
                                    {"after_preview_json", &R::after_preview_json},
                                    {"critic_reasons_json", &R::critic_reasons_json},
                                    {"cost_preview_json", &R::cost_preview_json}});
    return s;
}
EnqueueInput EnqueueInput::from_json(const Json& value) { return memory::record_from_json<EnqueueInput>(value); }

// Every field is optional, so an empty object gives a filter with nothing set, which
// list_proposals treats like no filter at all.
const RecordSchema<ListFilterInput>& ListFilterInput::schema() {
    using R = ListFilterInput;
    static const RecordSchema<R> s("UnifiedProposalListFilter", KeyStyle::camel_case,
                                   {{"status", &R::status},
                                    {"kind", &R::kind},
                                    {"risk_tier", &R::risk_tier},
                                    {"owner", &R::owner},
                                    {"limit", &R::limit}});
    return s;
}
ListFilterInput ListFilterInput::from_json(const Json& value) { return memory::record_from_json<ListFilterInput>(value); }

// proposal_id is a plain field while revision_index is optional, so a revision that leaves out
// revisionIndex still parses and is refused later by revise_proposal, with a message that names
// the key.
const RecordSchema<ReviseInput>& ReviseInput::schema() {
    using R = ReviseInput;
    static const RecordSchema<R> s("UnifiedProposalReviseInput", KeyStyle::camel_case,
                                   {{"proposal_id", &R::proposal_id},
                                    {"before_json", &R::before_json},
                                    {"proposed_json", &R::proposed_json},
                                    {"after_preview_json", &R::after_preview_json},
                                    {"critic_reasons_json", &R::critic_reasons_json},
                                    {"cost_preview_json", &R::cost_preview_json},
                                    {"revision_index", &R::revision_index}});
    return s;
}
ReviseInput ReviseInput::from_json(const Json& value) { return memory::record_from_json<ReviseInput>(value); }

// The rejection fields are optional whatever the status says; this table does not link them to it.
const RecordSchema<DecisionInput>& DecisionInput::schema() {
    using R = DecisionInput;
    static const RecordSchema<R> s("UnifiedProposalDecisionInput", KeyStyle::camel_case,
                                   {{"proposal_id", &R::proposal_id},
                                    {"status", &R::status},
                                    {"decided_by", &R::decided_by},
                                    {"rejection_category", &R::rejection_category},
                                    {"rejection_reason_text", &R::rejection_reason_text},
                                    {"revision_index", &R::revision_index}});
    return s;
}
DecisionInput DecisionInput::from_json(const Json& value) { return memory::record_from_json<DecisionInput>(value); }

}  // namespace varnoth::proposals
