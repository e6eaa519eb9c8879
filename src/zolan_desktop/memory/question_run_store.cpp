// Readers select the twelve columns in table order, which is what row_to_question_run expects.
#include "memory/question_run_store.hpp"

#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

namespace {

// A macro rather than a constant, so that the preprocessor's adjacent literals join into one SQL
// text. The INSERT uses the same list, so reordering it also shifts the meaning of that
// statement's VALUES.
#define QUESTION_RUN_COLUMNS                                                                          \
    "question_run_id, workspace_id, agent_run_id, question, sql_text, evidence_pack_snapshot_id, " \
    "estimated_bytes, bytes_scanned, status, error, started_at_ms, finished_at_ms"

}  // namespace

// The literal NULLs put placeholder numbers out of step with column positions: ?7 fills the
// seventh column, estimated_bytes, but ?8 fills the ninth, status, and ?9 the eleventh,
// started_at_ms.
void insert_question_run(const KnowledgeBase& kb, const std::string& question_run_id,
                         const RecordQuestionRunArgs& args, QuestionRunStatus status, std::int64_t started_at_ms) {
    auto conn = kb.acquire();
    conn->execute("INSERT INTO question_runs (" QUESTION_RUN_COLUMNS
                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8, NULL, ?9, NULL)",
                  {question_run_id, args.workspace_id, args.agent_run_id, args.question, args.sql_text,
                   args.evidence_pack_snapshot_id, args.estimated_bytes, std::string(status.text()), started_at_ms});
}

// COALESCE keeps the stored value when the argument is absent: with 500 bytes stored, a call
// without bytes_scanned leaves 500. An error once stored therefore can't be cleared here. The
// current status is not checked, so a second call overwrites status and finish time.
bool finalize_question_run_row(const KnowledgeBase& kb, const std::string& question_run_id, QuestionRunStatus status,
                               std::optional<std::int64_t> bytes_scanned, const std::optional<std::string>& error,
                               std::int64_t finished_at_ms) {
    auto conn = kb.acquire();
    conn->execute("UPDATE question_runs SET status = ?2, bytes_scanned = COALESCE(?3, bytes_scanned), "
                  "error = COALESCE(?4, error), finished_at_ms = ?5 WHERE question_run_id = ?1",
                  {question_run_id, std::string(status.text()), bytes_scanned, error, finished_at_ms});
    // The count belongs to the connection's latest change, so read it on this same connection
    // before any other write. SQLite counts matched rows even when their values stay the same.
    return conn->changes() > 0;
}

std::optional<QuestionRunRow> get_question_run(const KnowledgeBase& kb, const std::string& question_run_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " QUESTION_RUN_COLUMNS " FROM question_runs WHERE question_run_id = ?1 LIMIT 1",
                            {question_run_id});
    if (!rows.next()) return std::nullopt;
    return row_to_question_run(rows);
}

// Runs that started in the same millisecond have no fixed order between them. A workspace without
// runs gives an empty list.
std::vector<QuestionRunRow> list_question_runs(const KnowledgeBase& kb, const std::string& workspace_id,
                                               std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " QUESTION_RUN_COLUMNS
                            " FROM question_runs WHERE workspace_id = ?1 ORDER BY started_at_ms DESC LIMIT ?2",
                            {workspace_id, limit});
    std::vector<QuestionRunRow> runs;
    while (rows.next()) runs.push_back(row_to_question_run(rows));
    return runs;
}

}  // namespace varnoth::memory
