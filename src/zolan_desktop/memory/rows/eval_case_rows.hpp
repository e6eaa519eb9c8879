// One NL-to-SQL evaluation case: snake_case keys, every value a string.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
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

// One evaluation run's verdict. Written by hand: the record schema has no boolean fields, and
// the stored row is never read back.
struct NlSqlEvalResult {
    std::string result_id;
    std::string case_id;
    std::string run_tag;
    bool pass = false;
    std::string generated_sql;
    std::optional<std::string> trace_id;
    std::int64_t iterations = 0;
    std::optional<bool> dry_run_ok;
    std::optional<std::string> soft_warnings;
    std::string created_at;

    // Snake-case keys in field order.
    Json to_json() const;
};

}  // namespace varnoth::memory
