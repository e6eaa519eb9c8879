#include "memory/rows/eval_case_rows.hpp"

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

}  // namespace varnoth::memory
