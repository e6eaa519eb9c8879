/*
 * Turns a result row into a question run and the run into JSON, and describes the arguments for
 * recording and finishing one. row_to_question_run reads columns by position, and
 * QuestionRunStatus translates the status between text and enum on the way in and out.
 */
#include "memory/rows/question_run_rows.hpp"

#include "common/json_optional.hpp"
#include "memory/connection.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::memory {
namespace {

// Indexed by QuestionRunStatus::Value, so the order must match the enum: Blocked is 5 and gives
// "blocked".
constexpr std::string_view kStatusTexts[] = {"planning", "ready", "running", "complete", "failed", "blocked"};

// The null test takes a column name, so the index is translated first; a null then stays apart
// from a stored 0.
std::optional<std::int64_t> optional_int64_at(const Statement& row, int index) {
    if (row.is_null(row.column_name(index))) return std::nullopt;
    return row.int64_at(index);
}

// A null column becomes an empty string, for members that are not optional.
std::string text_at(const Statement& row, int index) { return row.optional_text_at(index).value_or(""); }

}  // namespace

QuestionRunStatus QuestionRunStatus::parse(std::string_view text) {
    // Failed is left out of the loop because the fallback covers it: "ready" gives Ready, while
    // "Ready" or an empty text gives Failed.
    for (Value v : {Planning, Ready, Running, Complete, Blocked})
        if (text == kStatusTexts[v]) return {v};
    return {Failed};
}

std::string_view QuestionRunStatus::text() const { return kStatusTexts[value]; }

Json QuestionRunRow::to_json() const {
    // The list becomes a JSON object because each element is a pair that starts with a string.
    return Json{{"question_run_id", question_run_id},
                {"workspace_id", workspace_id},
                {"agent_run_id", or_null(agent_run_id)},
                {"question", question},
                {"sql_text", or_null(sql_text)},
                {"evidence_pack_snapshot_id", or_null(evidence_pack_snapshot_id)},
                {"estimated_bytes", or_null(estimated_bytes)},
                {"bytes_scanned", or_null(bytes_scanned)},
                {"status", status.text()},
                {"error", or_null(error)},
                {"started_at_ms", started_at_ms},
                {"finished_at_ms", or_null(finished_at_ms)}};
}

// The query must select the twelve columns in this order; a column inserted in the middle shifts
// every later index.
QuestionRunRow row_to_question_run(const Statement& row) {
    QuestionRunRow r;
    r.question_run_id = text_at(row, 0);
    r.workspace_id = text_at(row, 1);
    r.agent_run_id = row.optional_text_at(2);
    r.question = text_at(row, 3);
    r.sql_text = row.optional_text_at(4);
    r.evidence_pack_snapshot_id = row.optional_text_at(5);
    r.estimated_bytes = optional_int64_at(row, 6);
    r.bytes_scanned = optional_int64_at(row, 7);
    // A null status arrives as an empty text and so reads as Failed.
    r.status = QuestionRunStatus::parse(text_at(row, 8));
    r.error = row.optional_text_at(9);
    r.started_at_ms = row.int64_at(10);
    r.finished_at_ms = optional_int64_at(row, 11);
    return r;
}

const RecordSchema<RecordQuestionRunArgs>& RecordQuestionRunArgs::schema() {
    using R = RecordQuestionRunArgs;
    // status is optional free text here, not a QuestionRunStatus; this schema does not check it
    // against the known words.
    static const RecordSchema<R> s("RecordQuestionRunArgs", KeyStyle::snake_case,
                                   {{"workspace_id", &R::workspace_id},
                                    {"question", &R::question},
                                    {"agent_run_id", &R::agent_run_id},
                                    {"sql_text", &R::sql_text},
                                    {"evidence_pack_snapshot_id", &R::evidence_pack_snapshot_id},
                                    {"estimated_bytes", &R::estimated_bytes},
                                    {"status", &R::status}});
    return s;
}

const RecordSchema<FinalizeQuestionRunArgs>& FinalizeQuestionRunArgs::schema() {
    using R = FinalizeQuestionRunArgs;
    // status is a plain string in this record, while bytes_scanned and error may be absent.
    static const RecordSchema<R> s("FinalizeQuestionRunArgs", KeyStyle::snake_case,
                                   {{"question_run_id", &R::question_run_id},
                                    {"status", &R::status},
                                    {"bytes_scanned", &R::bytes_scanned},
                                    {"error", &R::error}});
    return s;
}

}  // namespace varnoth::memory
