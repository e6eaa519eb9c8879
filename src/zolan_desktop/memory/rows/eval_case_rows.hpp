// One NL-to-SQL evaluation case: snake_case keys, every value a string.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <string>

namespace varnoth::memory {

struct NlSqlEvalCase {
    std::string case_id;
    std::string question;
    std::string schema_signature;
    std::string expected_sql;
    std::string category;
    std::string created_at;  // required as input but never stored: the store stamps it

    static const RecordSchema<NlSqlEvalCase>& schema();
};

}  // namespace varnoth::memory
