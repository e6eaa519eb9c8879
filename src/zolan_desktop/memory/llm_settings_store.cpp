// The LLM settings of a workspace: adapter id, accuracy mode and offline flag, stored as given.
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::memory {

// Takes the caller's connection instead of acquiring one, so the functions below can read before
// and after their write on the connection they already hold. A missing row is an ordinary result
// here; each caller decides whether it means "seed it" or "fail".
std::optional<WorkspaceLlmSettingsRow> read_workspace_llm_settings(Connection& conn, const std::string& workspace_id) {
    auto rows = conn.query("SELECT workspace_id, adapter_id, accuracy_mode, offline, updated_at "
                           "FROM workspace_llm_settings WHERE workspace_id = ?1",
                           {workspace_id});
    if (!rows.next()) return std::nullopt;
    return read_record<WorkspaceLlmSettingsRow>(rows);
}

// Reads first, so the usual call writes nothing. The seed selects from workspaces: an unknown id
// inserts no row, the second read finds none and the call throws. OR IGNORE lets a row that
// another writer added between the read and the insert stand, and the second read returns that
// one.
WorkspaceLlmSettingsRow get_workspace_llm_settings(const KnowledgeBase& kb, const std::string& workspace_id) {
    auto conn = kb.acquire();
    if (auto row = read_workspace_llm_settings(*conn, workspace_id)) return *row;
    // A workspace created since start-up has no row until the next start's seed; give it the
    // seed's row now, so reads never fail for a workspace that exists.
    conn->execute("INSERT OR IGNORE INTO workspace_llm_settings (workspace_id, adapter_id, accuracy_mode, offline) "
                  "SELECT workspace_id, 'inherit', 'balanced', 0 FROM workspaces WHERE workspace_id = ?1",
                  {workspace_id});
    if (auto row = read_workspace_llm_settings(*conn, workspace_id)) return *row;
    throw Error(kNoRowsMessage);
}

WorkspaceLlmSettingsRow upsert_workspace_llm_settings(const KnowledgeBase& kb, const std::string& workspace_id,
                                                      const std::string& adapter_id,
                                                      const std::string& accuracy_mode, bool offline) {
    enforce_metadata_payload_size("workspace_llm_settings.adapter_id", adapter_id);
    enforce_metadata_payload_size("workspace_llm_settings.accuracy_mode", accuracy_mode);
    auto conn = kb.acquire();
    // On a conflict updated_at is set by hand, because a column default applies only to an insert.
    conn->execute("INSERT INTO workspace_llm_settings (workspace_id, adapter_id, accuracy_mode, offline) "
                  "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(workspace_id) DO UPDATE SET "
                  "adapter_id = excluded.adapter_id, accuracy_mode = excluded.accuracy_mode, "
                  "offline = excluded.offline, updated_at = CURRENT_TIMESTAMP",
                  {workspace_id, adapter_id, accuracy_mode, offline ? 1 : 0});
    if (auto row = read_workspace_llm_settings(*conn, workspace_id)) return *row;
    throw Error(kNoRowsMessage);
}

// The keys are spelled out by hand in camel case, apart from the column names, so a field added to
// the row stays out of this JSON until it gets a line here.
Json llm_settings_json(const WorkspaceLlmSettingsRow& row) {
    Json out = Json::object();
    out["workspaceId"] = row.workspace_id;
    out["adapterId"] = row.adapter_id;
    out["accuracyMode"] = row.accuracy_mode;
    out["offline"] = row.offline;
    out["updatedAt"] = row.updated_at;
    return out;
}

}  // namespace varnoth::memory
