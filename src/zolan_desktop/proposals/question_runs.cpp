/*
 * Creates question runs and records their outcome, with status words checked on the way in. Both
 * writers pass the caller's word through the same check before they touch the store, so a misspelt
 * status throws and leaves the stored runs as they were.
 */
#include "proposals/question_runs.hpp"

#include "common/error.hpp"
#include "common/time.hpp"
#include "memory/question_run_store.hpp"
#include "workspace_docs/uuid_v4.hpp"

namespace varnoth::proposals {

std::string new_question_run_id() { return "qr_" + uuid_v4_simple(); }

memory::QuestionRunStatus checked_question_run_status(const std::string& text) {
    // Comparing with the input tells the two cases apart: "failed" parses to Failed and passes,
    // while "faild" also parses to Failed but differs from the word and throws.
    const auto status = memory::QuestionRunStatus::parse(text);
    // parse reads every unknown text as failed; a typo must not turn a run into a failure.
    if (status.value == memory::QuestionRunStatus::Failed && text != "failed")
        throw InvalidInput("unknown question run status `" + text +
                           "`: expected one of planning, ready, running, complete, failed, blocked");
    return status;
}

std::string record_question_run(const KnowledgeBase& kb, const memory::RecordQuestionRunArgs& args) {
    const auto status = args.status ? checked_question_run_status(*args.status) : memory::QuestionRunStatus{};
    // Made here rather than by the store, so the id inserted is the one returned.
    const std::string id = new_question_run_id();
    memory::insert_question_run(kb, id, args, status, time::now_unix_ms());
    return id;
}

void finalize_question_run(const KnowledgeBase& kb, const memory::FinalizeQuestionRunArgs& args) {
    const auto status = checked_question_run_status(args.status);
    // A false result means no row had this id, which becomes an error instead of a silent no-op.
    if (!memory::finalize_question_run_row(kb, args.question_run_id, status, args.bytes_scanned, args.error,
                                           time::now_unix_ms()))
        throw InvalidInput("Question run " + args.question_run_id + " not found");
}

}  // namespace varnoth::proposals
