/*
 * Reads and writes the lakehouse_catalog_configs rows over a connection borrowed from the
 * knowledge base's pool for the length of one call. The lookup by workspace and name is written
 * once, against a plain connection, so that the delete can repeat it inside its own transaction.
 * Both writers commit as their final database step, which means an exception on the way never
 * reaches the commit.
 */
#include "memory/lakehouse_catalog_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

namespace {
// The trailing blank lets each caller append its own clause directly. Both reads start from this
// one list, so their rows are mapped from the same columns.
constexpr const char* kLakehouseCatalogColumns =
    "SELECT config_id, workspace_id, name, kind, config_json, secret_ref, created_at_ms, updated_at_ms "
    "FROM lakehouse_catalog_configs ";

std::optional<LakehouseCatalogConfigRow> find_on(Connection& conn, const std::string& workspace_id,
                                                 const std::string& name) {
    auto rows = conn.query(std::string(kLakehouseCatalogColumns) + "WHERE workspace_id = ?1 AND name = ?2 LIMIT 1",
                           {workspace_id, name});
    if (!rows.next()) return std::nullopt;
    return read_record<LakehouseCatalogConfigRow>(rows);
}
}  // namespace

std::optional<LakehouseCatalogConfigRow> find_lakehouse_catalog_config(const KnowledgeBase& kb,
                                                                       const std::string& workspace_id,
                                                                       const std::string& name) {
    auto conn = kb.acquire();
    return find_on(*conn, workspace_id, name);
}

std::vector<LakehouseCatalogConfigRow> list_lakehouse_catalog_configs(const KnowledgeBase& kb,
                                                                      const std::string& workspace_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kLakehouseCatalogColumns) + "WHERE workspace_id = ?1 ORDER BY name ASC", {workspace_id});
    return read_records<LakehouseCatalogConfigRow>(rows);
}

// With is_new, a config_id that already exists turns the insert into an update of the same four
// columns the other branch sets, so the stored name and created_at_ms survive. The conflict clause
// covers config_id alone; a clash on another constraint would still raise an error.
void write_lakehouse_catalog_config(const KnowledgeBase& kb, const LakehouseCatalogConfigRow& row, bool is_new,
                                    const std::function<void()>& before_commit) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    if (is_new) {
        conn->execute(
            "INSERT INTO lakehouse_catalog_configs (config_id, workspace_id, name, kind, config_json, secret_ref, "
            "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
            "ON CONFLICT(config_id) DO UPDATE SET kind = excluded.kind, config_json = excluded.config_json, "
            "secret_ref = excluded.secret_ref, updated_at_ms = excluded.updated_at_ms",
            {row.config_id, row.workspace_id, row.name, row.kind, row.config_json, row.secret_ref,
             static_cast<long long>(row.created_at_ms), static_cast<long long>(row.updated_at_ms)});
    } else {
        conn->execute(
            "UPDATE lakehouse_catalog_configs SET kind = ?2, config_json = ?3, secret_ref = ?4, updated_at_ms = ?5 "
            "WHERE config_id = ?1",
            {row.config_id, row.kind, row.config_json, row.secret_ref, static_cast<long long>(row.updated_at_ms)});
    }
    // Runs after the statement has succeeded and before the commit: if the callback throws, the
    // commit is not reached. An empty function is skipped.
    if (before_commit) before_commit();
    tx.commit();
}

std::optional<LakehouseCatalogConfigRow> delete_lakehouse_catalog_config(const KnowledgeBase& kb,
                                                                         const std::string& workspace_id,
                                                                         const std::string& name) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // The row has to be read before the DELETE, because its values are the return value.
    auto row = find_on(*conn, workspace_id, name);
    if (!row) return std::nullopt;
    conn->execute("DELETE FROM lakehouse_catalog_configs WHERE workspace_id = ?1 AND name = ?2", {workspace_id, name});
    tx.commit();
    return row;
}

}  // namespace varnoth::memory
