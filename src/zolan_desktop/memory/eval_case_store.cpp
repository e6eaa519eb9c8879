/*
 * Stores the evaluation questions with their expected SQL, and the verdicts of runs over them.
 * Cases are replaced by case_id, while results are only added here; a result names its case
 * through case_id and its run through run_tag.
 */
#include "memory/eval_case_store.hpp"

#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

void upsert_eval_case(const KnowledgeBase& kb, const NlSqlEvalCase& c) {
    auto conn = kb.acquire();
    // created_at is missing from the update list on purpose of order: a case edited later keeps
    // its place in list_eval_cases.
    conn->execute(
        "INSERT INTO nl_sql_eval_cases (case_id, question, schema_signature, expected_sql, category, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, datetime('now')) ON CONFLICT(case_id) DO UPDATE SET question = excluded.question, "
        "schema_signature = excluded.schema_signature, expected_sql = excluded.expected_sql, category = excluded.category",
        {c.case_id, c.question, c.schema_signature, c.expected_sql, c.category});
}

std::vector<NlSqlEvalCase> list_eval_cases(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    // datetime('now') counts whole seconds, so cases first stored within the same second come in
    // no fixed order among themselves.
    auto rows = conn->query(
        "SELECT case_id, question, schema_signature, expected_sql, category, created_at FROM nl_sql_eval_cases "
        "ORDER BY created_at ASC");
    std::vector<NlSqlEvalCase> out;
    while (rows.next()) out.push_back(read_record<NlSqlEvalCase>(rows));
    return out;
}

void insert_eval_result(const KnowledgeBase& kb, const NlSqlEvalResult& r) {
    auto conn = kb.acquire();
    // Keeps three states apart: true becomes 1, false becomes 0, and an absent value stays NULL
    // instead of looking like a failed dry run.
    const std::optional<std::int64_t> dry_run_ok =
        r.dry_run_ok ? std::optional<std::int64_t>(*r.dry_run_ok ? 1 : 0) : std::nullopt;
    conn->execute(
        "INSERT INTO nl_sql_eval_results (result_id, case_id, run_tag, pass, generated_sql, trace_id, iterations, "
        "dry_run_ok, soft_warnings, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, datetime('now'))",
        {r.result_id, r.case_id, r.run_tag, std::int64_t{r.pass ? 1 : 0}, r.generated_sql, r.trace_id, r.iterations,
         dry_run_ok, r.soft_warnings});
}

}  // namespace varnoth::memory
