/*
 * Offers two routes to JSON for evaluation data: the case goes through a shared field table, while
 * the result builds its object directly.
 */
#include "memory/rows/eval_case_rows.hpp"

#include "common/json_optional.hpp"

namespace varnoth::memory {

const RecordSchema<NlSqlEvalCase>& NlSqlEvalCase::schema() {
    using R = NlSqlEvalCase;
    static const RecordSchema<R> s("NlSqlEvalCase", KeyStyle::snake_case,
                                   {{"case_id", &R::case_id},
                                    {"question", &R::question},
                                    {"schema_signature", &R::schema_signature},
                                    {"expected_sql", &R::expected_sql},
                                    {"category", &R::category},
                                    {"created_at", &R::created_at}});
    return s;
}

Json NlSqlEvalResult::to_json() const {
    // The three optional members pass through or_null, and their keys are there whether or not a
    // value is. So dry_run_ok has three states, true, false and not known, while pass has only
    // two.
    return {{"result_id", result_id},          {"case_id", case_id},
            {"run_tag", run_tag},              {"pass", pass},
            {"generated_sql", generated_sql},  {"trace_id", or_null(trace_id)},
            {"iterations", iterations},        {"dry_run_ok", or_null(dry_run_ok)},
            {"soft_warnings", or_null(soft_warnings)}, {"created_at", created_at}};
}

}  // namespace varnoth::memory
