/*
 * Grants and frees the right of one run to write a target, kept as a row per lease key. Acquiring
 * first tries a plain insert; only when the key is taken does it look up the holder, check its
 * status and run lock, and either refuse or replace the row. All of this happens in one
 * transaction.
 */
#include "memory/run_lease_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/lock_file.hpp"
#include "memory/stored_values.hpp"

namespace varnoth::memory {

namespace {

constexpr const char* kInsertLease = "INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES (?1, ?2, ?3)";

// Tells a taken key from other database errors by the message text, such as SQLite's "UNIQUE
// constraint failed". Other errors must be rethrown by the caller.
bool unique_failure(const SqliteError& e) {
    const std::string_view text = e.what();
    return text.find("UNIQUE") != std::string_view::npos || text.find("unique") != std::string_view::npos;
}

}  // namespace

// The holder is not compared with run_id, so a live run that asks again for its own key is refused
// as well.
void acquire_pipeline_run_lease(const KnowledgeBase& kb, const std::string& lease_key, const std::string& run_id,
                                const std::string& pipeline_id) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    try {
        conn->execute(kInsertLease, {lease_key, run_id, pipeline_id});
        tx.commit();
        return;
    } catch (const SqliteError& e) {
        if (!unique_failure(e)) throw;
    }
    // A failed constraint undoes only the insert, not the transaction, so the checks below still
    // run under the same write lock.
    const auto holder = conn->query_text("SELECT run_id FROM pipeline_run_leases WHERE lease_key = ?1", {lease_key});
    if (!holder) throw LeaseConflict("ConcurrentPipelineConflict: could not acquire lease for " + lease_key);
    const auto status = conn->query_text("SELECT status FROM pipeline_runs WHERE run_id = ?1", {*holder});
    if (status && !pipeline_run_status_terminal(*status))
        throw LeaseConflict("ConcurrentPipelineConflict: active run holds lease for " + lease_key);
    // A run cancelled mid-step is terminal before its execution has stopped writing.
    if (status && !LockFile::try_take(kb, kPipelineRunLocks, *holder))
        throw LeaseConflict("ConcurrentPipelineConflict: run " + *holder +
                            " has ended but its execution has not stopped yet; it holds the lease for " + lease_key);
    // The old row has to go first, or the insert would hit the same unique key again.
    conn->execute("DELETE FROM pipeline_run_leases WHERE lease_key = ?1", {lease_key});
    conn->execute(kInsertLease, {lease_key, run_id, pipeline_id});
    tx.commit();
}

void release_pipeline_run_lease(const KnowledgeBase& kb, const std::string& lease_key, const std::string& run_id) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    conn->execute("DELETE FROM pipeline_run_leases WHERE lease_key = ?1 AND run_id = ?2", {lease_key, run_id});
    tx.commit();
}

}  // namespace varnoth::memory
