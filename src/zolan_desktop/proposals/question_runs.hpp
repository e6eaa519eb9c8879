// Question runs: identifiers, and recording and finishing a run with a checked status word.
#pragma once
#include "memory/rows/question_run_rows.hpp"

#include <cstdint>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::proposals {

// "qr_" and a random version-4 UUID in 8-4-4-4-12 lower-case form.
std::string new_question_run_id();

// One of the six status words exactly; any other text fails with InvalidInput rather than being
// stored as "failed".
memory::QuestionRunStatus checked_question_run_status(const std::string& text);

// Stores a new run started now (status planning when none is given); its id.
std::string record_question_run(const KnowledgeBase& kb, const memory::RecordQuestionRunArgs& args);
// Stamps the outcome now; fails with "Question run {id} not found" when no run has the id.
void finalize_question_run(const KnowledgeBase& kb, const memory::FinalizeQuestionRunArgs& args);

}  // namespace varnoth::proposals
