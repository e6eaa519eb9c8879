/*
 * Keeps at most one open attempt row per proposal, keyed by proposal_id, and refuses to open the
 * same revision twice. begin_sql_patch_attempt commits on a connection of its own, while the
 * overloads taking a Connection leave the commit to the caller.
 */
#include "memory/sql_patch_attempt_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

std::optional<std::int64_t> get_sql_patch_attempt(Connection& conn, std::int64_t proposal_id) {
    return conn.query_int("SELECT revision_index FROM sql_patch_attempts WHERE proposal_id = ?1", {proposal_id});
}

void begin_sql_patch_attempt(const KnowledgeBase& kb, std::int64_t proposal_id, std::int64_t revision_index) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // An empty optional equals no number, so a proposal without an attempt passes. With revision 2
    // open, beginning 2 throws before the write, while beginning 3 replaces the row and restarts
    // started_at. Lookup and write share one transaction.
    if (get_sql_patch_attempt(*conn, proposal_id) == revision_index)
        throw Error(sql_patch_may_have_run(proposal_id, revision_index));
    conn->execute("INSERT INTO sql_patch_attempts (proposal_id, revision_index) VALUES (?1, ?2) "
                  "ON CONFLICT(proposal_id) DO UPDATE SET revision_index = excluded.revision_index, "
                  "started_at = CURRENT_TIMESTAMP",
                  {proposal_id, revision_index});
    tx.commit();
}

void close_sql_patch_attempt(Connection& conn, std::int64_t proposal_id) {
    conn.execute("DELETE FROM sql_patch_attempts WHERE proposal_id = ?1", {proposal_id});
}

// For callers without a transaction of their own; closing an attempt that does not exist deletes
// nothing and is no error.
void close_sql_patch_attempt(const KnowledgeBase& kb, std::int64_t proposal_id) {
    auto conn = kb.acquire();
    close_sql_patch_attempt(*conn, proposal_id);
}

std::string sql_patch_may_have_run(std::int64_t proposal_id, std::int64_t revision_index) {
    return "sql_patch_may_have_run: an earlier approval of proposal " + std::to_string(proposal_id) +
           " may have run its SQL (revision " + std::to_string(revision_index) +
           ") but was not recorded; check the data, then reject the proposal, or revise it to approve again";
}

}  // namespace varnoth::memory
