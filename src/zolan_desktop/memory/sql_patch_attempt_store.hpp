// The open attempts of SQL patch approvals. An approval records its attempt, in a write of its
// own, before the patch's SQL runs, and deletes it only in the transaction that records the
// approval or once the engine has answered that the SQL failed. An attempt still open therefore
// means the SQL may have run without the approval being recorded: a crash, or a status write that
// failed after it. Functions taking a Connection run inside the caller's transaction.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

// The revision whose approval is open for the proposal, if any.
std::optional<std::int64_t> get_sql_patch_attempt(Connection& conn, std::int64_t proposal_id);

// Records, and commits, that revision `revision_index` of the proposal is about to run its SQL.
// Fails with sql_patch_may_have_run, writing nothing, while an attempt at that same revision is
// open; an attempt at an older revision (the proposal was revised since) is replaced.
void begin_sql_patch_attempt(const KnowledgeBase& kb, std::int64_t proposal_id, std::int64_t revision_index);

// Deletes the proposal's attempt, whatever its revision.
void close_sql_patch_attempt(Connection& conn, std::int64_t proposal_id);
void close_sql_patch_attempt(const KnowledgeBase& kb, std::int64_t proposal_id);

// The refusal of an approval that finds an attempt at its revision still open.
std::string sql_patch_may_have_run(std::int64_t proposal_id, std::int64_t revision_index);

}  // namespace memory
}  // namespace varnoth
