// The stored NL-to-SQL evaluation cases.
#pragma once
#include "memory/rows/eval_case_rows.hpp"

#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// Inserts the case stamped now, or replaces its content and keeps its first created_at.
void upsert_eval_case(const KnowledgeBase& kb, const NlSqlEvalCase& eval_case);

// Every case, oldest first.
std::vector<NlSqlEvalCase> list_eval_cases(const KnowledgeBase& kb);

// Stores one run's verdict stamped now; the result's created_at is not read.
void insert_eval_result(const KnowledgeBase& kb, const NlSqlEvalResult& result);

}  // namespace memory
}  // namespace varnoth
