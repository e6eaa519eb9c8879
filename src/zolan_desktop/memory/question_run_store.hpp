// Question runs (question_runs): one analysed question with its SQL, bytes and outcome.
#pragma once
#include "memory/rows/question_run_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// Inserts the run with bytes_scanned, error and finished_at_ms NULL.
void insert_question_run(const KnowledgeBase& kb, const std::string& question_run_id,
                         const RecordQuestionRunArgs& args, QuestionRunStatus status, std::int64_t started_at_ms);
// Sets status and finished_at_ms; bytes_scanned and error only when given. False when no run has the id.
bool finalize_question_run_row(const KnowledgeBase& kb, const std::string& question_run_id, QuestionRunStatus status,
                               std::optional<std::int64_t> bytes_scanned, const std::optional<std::string>& error,
                               std::int64_t finished_at_ms);
std::optional<QuestionRunRow> get_question_run(const KnowledgeBase& kb, const std::string& question_run_id);
// Newest start first, at most `limit` rows.
std::vector<QuestionRunRow> list_question_runs(const KnowledgeBase& kb, const std::string& workspace_id,
                                               std::int64_t limit);

}  // namespace memory
}  // namespace varnoth
