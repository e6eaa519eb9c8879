// Records of question runs: the status vocabulary, one stored run (read by position: the twelve
// columns in table order) and the argument records of recording and finishing a run.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::memory {

class Statement;

struct QuestionRunStatus {
    enum Value { Planning, Ready, Running, Complete, Failed, Blocked };
    Value value = Planning;

    // Exact, case-sensitive comparison of the whole text; every other text, "failed" included,
    // reads as Failed.
    static QuestionRunStatus parse(std::string_view text);
    // "planning", "ready", "running", "complete", "failed", "blocked".
    std::string_view text() const;
    bool operator==(const QuestionRunStatus&) const = default;
};

// JSON keys in snake_case, every key present (absent values as null).
struct QuestionRunRow {
    std::string question_run_id;
    std::string workspace_id;
    std::optional<std::string> agent_run_id;
    std::string question;
    std::optional<std::string> sql_text;
    std::optional<std::string> evidence_pack_snapshot_id;
    std::optional<std::int64_t> estimated_bytes;
    std::optional<std::int64_t> bytes_scanned;
    QuestionRunStatus status;
    std::optional<std::string> error;
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> finished_at_ms;

    Json to_json() const;
};

// Reads question_run_id ... finished_at_ms by position, in table order.
QuestionRunRow row_to_question_run(const Statement& row);

// snake_case keys; unknown keys ignored.
struct RecordQuestionRunArgs {
    std::string workspace_id;
    std::string question;
    std::optional<std::string> agent_run_id;
    std::optional<std::string> sql_text;
    std::optional<std::string> evidence_pack_snapshot_id;
    std::optional<std::int64_t> estimated_bytes;
    std::optional<std::string> status;

    static const RecordSchema<RecordQuestionRunArgs>& schema();
    static RecordQuestionRunArgs from_json(const Json& value) { return record_from_json<RecordQuestionRunArgs>(value); }
};

struct FinalizeQuestionRunArgs {
    std::string question_run_id;
    std::string status;
    std::optional<std::int64_t> bytes_scanned;
    std::optional<std::string> error;

    static const RecordSchema<FinalizeQuestionRunArgs>& schema();
    static FinalizeQuestionRunArgs from_json(const Json& value) {
        return record_from_json<FinalizeQuestionRunArgs>(value);
    }
};

}  // namespace varnoth::memory
