/*
 * Builds the single key table of a logged draft on first use. warnings_json, model and outcome_at
 * are optional members, whereas outcome is a plain string, so a draft without an outcome time
 * still carries an outcome text.
 */
#include "memory/rows/nl_draft_rows.hpp"

namespace varnoth::memory {

const RecordSchema<NlDraftRow>& NlDraftRow::schema() {
    using R = NlDraftRow;
    static const RecordSchema<R> s("NlDraftRow", KeyStyle::snake_case,
                                   {{"draft_id", &R::draft_id},
                                    {"kind", &R::kind},
                                    {"intent", &R::intent},
                                    {"generated_json", &R::generated_json},
                                    {"warnings_json", &R::warnings_json},
                                    {"model", &R::model},
                                    {"outcome", &R::outcome},
                                    {"outcome_at", &R::outcome_at},
                                    {"created_at", &R::created_at}});
    return s;
}

}  // namespace varnoth::memory
