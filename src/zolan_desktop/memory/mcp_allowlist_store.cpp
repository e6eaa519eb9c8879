// The MCP host allowlist of a workspace: stored patterns only. The MCP endpoint is where they
// are enforced.
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {

std::vector<WorkspaceMcpAllowlistRow> list_workspace_mcp_allowlist(const KnowledgeBase& kb,
                                                                   const std::string& workspace_id,
                                                                   std::int64_t limit) {
    // SQLite takes a negative LIMIT as no limit at all, so the lower clamp matters as much as the
    // upper: -5 and 0 become 1, and 1000 becomes 500.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 500);
    auto conn = kb.acquire();
    // Timestamps can tie when entries are added within the same second; entry_id then settles the
    // order.
    auto rows = conn->query("SELECT entry_id, workspace_id, host_pattern, created_at FROM workspace_mcp_allowlist "
                            "WHERE workspace_id = ?1 ORDER BY datetime(created_at) DESC, entry_id DESC LIMIT ?2",
                            {workspace_id, clamped});
    std::vector<WorkspaceMcpAllowlistRow> entries;
    while (rows.next()) entries.push_back(read_record<WorkspaceMcpAllowlistRow>(rows));
    return entries;
}

// Adding a pattern that is already there changes nothing and returns the existing entry with its
// own entry_id and created_at. The row is selected back because DO NOTHING leaves nothing to
// report on a repeat. Insert and read share one transaction, so no other writer can delete the
// entry between them.
WorkspaceMcpAllowlistRow upsert_workspace_mcp_allowlist(const KnowledgeBase& kb, const std::string& workspace_id,
                                                        const std::string& host_pattern) {
    enforce_metadata_payload_size("workspace_mcp_allowlist.host_pattern", host_pattern);
    auto conn = kb.acquire();
    Transaction tx(*conn);
    conn->execute("INSERT INTO workspace_mcp_allowlist (workspace_id, host_pattern) VALUES (?1, ?2) "
                  "ON CONFLICT(workspace_id, host_pattern) DO NOTHING",
                  {workspace_id, host_pattern});
    std::optional<WorkspaceMcpAllowlistRow> entry;
    {
        auto rows = conn->query("SELECT entry_id, workspace_id, host_pattern, created_at FROM workspace_mcp_allowlist "
                                "WHERE workspace_id = ?1 AND host_pattern = ?2",
                                {workspace_id, host_pattern});
        if (rows.next()) entry = read_record<WorkspaceMcpAllowlistRow>(rows);
    }
    // Thrown before the commit, so a call that fails here never commits its insert.
    if (!entry) throw Error(kNoRowsMessage);
    tx.commit();
    return *entry;
}

// Both ids must match: an entry_id that belongs to another workspace deletes nothing and returns
// false, just as an unknown one does.
bool delete_workspace_mcp_allowlist(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t entry_id) {
    auto conn = kb.acquire();
    return conn->execute("DELETE FROM workspace_mcp_allowlist WHERE entry_id = ?1 AND workspace_id = ?2",
                         {entry_id, workspace_id}) > 0;
}

}  // namespace varnoth::memory
