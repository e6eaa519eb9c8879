/*
 * Stores run targets as rows with a JSON document and links a pipeline to one of them. Reads share
 * one column list and return records; saving runs in a transaction because it may check the id
 * before it writes, while the other writes are single statements.
 */
#include "memory/run_target_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

namespace {
// Ends in a space because callers append their WHERE or ORDER BY clause directly.
constexpr const char* kRunTargetColumns = "SELECT run_target_id, kind, name, config_json, updated_at FROM run_targets ";
}

// The limit is bound as given: 0 yields no rows and a negative value means no limit in SQLite, so
// the caller sets the range.
std::vector<RunTargetRow> list_run_target_rows(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kRunTargetColumns) + "ORDER BY updated_at DESC LIMIT ?1", {static_cast<long long>(limit)});
    return read_records<RunTargetRow>(rows);
}

std::optional<RunTargetRow> find_run_target_row(const KnowledgeBase& kb, const std::string& run_target_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kRunTargetColumns) + "WHERE run_target_id = ?1", {run_target_id});
    if (!rows.next()) return std::nullopt;
    return read_record<RunTargetRow>(rows);
}

void upsert_run_target_row(const KnowledgeBase& kb, const std::string& run_target_id, const std::string& kind,
                           const std::string& name, const std::string& config_json, SaveMode mode) {
    auto conn = kb.acquire();
    // Holds the id check and the write together, so the id cannot be taken between them.
    Transaction tx(*conn);
    if (mode == SaveMode::create)
        refuse_taken_id(*conn, "SELECT name FROM run_targets WHERE run_target_id = ?1", run_target_id);
    // In create mode the conflict branch is not reached, as a taken id was refused above. In
    // upsert mode, saving "t1" a second time overwrites its three values and moves it to the front
    // of the list.
    conn->execute(
        "INSERT INTO run_targets (run_target_id, kind, name, config_json) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(run_target_id) DO UPDATE SET kind = excluded.kind, name = excluded.name, "
        "config_json = excluded.config_json, updated_at = CURRENT_TIMESTAMP",
        {run_target_id, kind, name, config_json});
    tx.commit();
}

void replace_run_target_config(const KnowledgeBase& kb, const std::string& run_target_id,
                               const std::string& config_json) {
    auto conn = kb.acquire();
    conn->execute("UPDATE run_targets SET config_json = ?2 WHERE run_target_id = ?1", {run_target_id, config_json});
}

void delete_run_target_row(const KnowledgeBase& kb, const std::string& run_target_id) {
    auto conn = kb.acquire();
    conn->execute("DELETE FROM run_targets WHERE run_target_id = ?1", {run_target_id});
}

// An empty optional is bound as SQL NULL, which clears the column.
void set_pipeline_run_target(const KnowledgeBase& kb, const std::string& pipeline_id,
                             const std::optional<std::string>& run_target_id) {
    auto conn = kb.acquire();
    conn->execute("UPDATE pipeline_specs SET run_target_id = ?2 WHERE pipeline_id = ?1", {pipeline_id, run_target_id});
}

}  // namespace varnoth::memory
