/*
 * Gives the shared record code the field lists of a reasoning trace and of its single iterations.
 * The two records are flat: a trace does not contain its iterations, and a reader joins them
 * through trace_id. Each schema is created on first use, then shared unchanged by later callers.
 */
#include "zolan_desktop/memory/rows/reasoning_trace_rows.hpp"

namespace varnoth::memory {

const RecordSchema<ReasoningTraceRow>& ReasoningTraceRow::schema() {
    using R = ReasoningTraceRow;
    // final_sql is the one optional field, so a trace that ended without SQL can say so by having
    // no value.
    static const RecordSchema<R> s("ReasoningTraceRow", KeyStyle::snake_case,
                                   {
                                       {"trace_id", &R::trace_id},
                                       {"request_id", &R::request_id},
                                       {"question", &R::question},
                                       {"schema_signature", &R::schema_signature},
                                       {"final_sql", &R::final_sql},
                                       {"outcome", &R::outcome},
                                       {"iterations", &R::iterations},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<ReasoningIterationRow>& ReasoningIterationRow::schema() {
    using R = ReasoningIterationRow;
    // The SQL, validator, critic and repair fields are optional, because a phase need not produce
    // them. A new member of the struct stays unknown to the record code until it gets an entry
    // here.
    static const RecordSchema<R> s("ReasoningIterationRow", KeyStyle::snake_case,
                                   {
                                       {"iteration_id", &R::iteration_id},
                                       {"trace_id", &R::trace_id},
                                       {"iteration", &R::iteration},
                                       {"phase", &R::phase},
                                       {"sql", &R::sql},
                                       {"validator_code", &R::validator_code},
                                       {"validator_hint", &R::validator_hint},
                                       {"critic_verdict", &R::critic_verdict},
                                       {"critic_reasons", &R::critic_reasons},
                                       {"repair_class", &R::repair_class},
                                       {"repair_prompt", &R::repair_prompt},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
