// Opaque preference documents: the app preferences, the style profiles and the per-workspace
// preferences. The back end stores them and reads none of their keys.
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::memory {

// ---- App preferences

std::optional<std::string> get_app_preferences(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    // The document lives in the single row with id 1, the same row update_app_preferences writes.
    return conn->query_text("SELECT payload FROM app_preferences WHERE id = 1");
}

void update_app_preferences(const KnowledgeBase& kb, const std::string& payload) {
    // Checked before a connection is borrowed, so a refused payload takes none from the pool.
    enforce_metadata_payload_size("app_preferences.payload", payload);
    auto conn = kb.acquire();
    // The first save inserts row 1 and later ones overwrite it. updated_at is set explicitly
    // because SQLite applies column defaults to inserts, not to the update branch of an upsert.
    conn->execute("INSERT INTO app_preferences (id, payload) VALUES (1, ?1) "
                  "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, updated_at = CURRENT_TIMESTAMP",
                  {payload});
}

// ---- Style profiles

std::vector<StyleProfile> list_style_profiles(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    // id settles the order of profiles with equal created_at, so the list does not shuffle between
    // calls.
    auto rows = conn->query("SELECT id, name, payload, is_active, created_at FROM style_profiles "
                            "ORDER BY created_at ASC, id ASC");
    std::vector<StyleProfile> profiles;
    while (rows.next()) profiles.push_back(read_record<StyleProfile>(rows));
    return profiles;
}

// The name is the key. Saving "A" twice replaces the payload and returns the same id both times;
// is_active and created_at are not in the update, so an active profile stays active when edited.
std::int64_t save_style_profile(const KnowledgeBase& kb, const std::string& name, const std::string& payload) {
    enforce_metadata_payload_size("style_profiles.payload", payload);
    auto conn = kb.acquire();
    Transaction tx(*conn);
    conn->execute("INSERT INTO style_profiles (name, payload) VALUES (?1, ?2) "
                  "ON CONFLICT(name) DO UPDATE SET payload = excluded.payload",
                  {name, payload});
    // Looked up by name because the last insert rowid is not set when the upsert takes its update
    // branch.
    auto id = conn->query_int("SELECT id FROM style_profiles WHERE name = ?1", {name});
    // Leaves before the commit, so the caller never gets an id that was not found.
    if (!id) throw Error(kNoRowsMessage);
    tx.commit();
    return *id;
}

void delete_style_profile(const KnowledgeBase& kb, std::int64_t id) {
    auto conn = kb.acquire();
    conn->execute("DELETE FROM style_profiles WHERE id = ?1", {id});
}

// Both statements in one transaction: a failure between them must not leave every profile
// inactive.
void set_active_style_profile(const KnowledgeBase& kb, std::int64_t id) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // Clearing comes first; in the other order this statement would switch off the profile just
    // chosen.
    conn->execute("UPDATE style_profiles SET is_active = 0");
    conn->execute("UPDATE style_profiles SET is_active = 1 WHERE id = ?1", {id});
    tx.commit();
}

// ---- Workspace preferences

std::vector<WorkspacePreference> list_workspace_preferences(const KnowledgeBase& kb, const std::string& workspace_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT id, workspace_id, name, payload, is_active, created_at FROM workspace_preferences "
                            "WHERE workspace_id = ?1 ORDER BY created_at ASC, id ASC",
                            {workspace_id});
    std::vector<WorkspacePreference> prefs;
    while (rows.next()) prefs.push_back(read_record<WorkspacePreference>(rows));
    return prefs;
}

// Works like save_style_profile, but the key is the pair of workspace and name: two workspaces can
// each hold a preference "A" with its own id and payload.
std::int64_t save_workspace_preference(const KnowledgeBase& kb, const std::string& workspace_id,
                                       const std::string& name, const std::string& payload) {
    enforce_metadata_payload_size("workspace_preferences.payload", payload);
    auto conn = kb.acquire();
    Transaction tx(*conn);
    conn->execute("INSERT INTO workspace_preferences (workspace_id, name, payload) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(workspace_id, name) DO UPDATE SET payload = excluded.payload",
                  {workspace_id, name, payload});
    // Both halves of the key are needed here, since the name alone may match rows of several
    // workspaces.
    auto id = conn->query_int("SELECT id FROM workspace_preferences WHERE workspace_id = ?1 AND name = ?2",
                              {workspace_id, name});
    if (!id) throw Error(kNoRowsMessage);
    tx.commit();
    return *id;
}

void delete_workspace_preference(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id) {
    auto conn = kb.acquire();
    // The workspace is part of the condition, so an id that belongs to another workspace deletes
    // nothing.
    conn->execute("DELETE FROM workspace_preferences WHERE id = ?1 AND workspace_id = ?2", {id, workspace_id});
}

void set_active_workspace_preference(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // Only this workspace is cleared; the active preference of every other workspace stays as it
    // was.
    conn->execute("UPDATE workspace_preferences SET is_active = 0 WHERE workspace_id = ?1", {workspace_id});
    // The workspace is tested again so that an id from elsewhere cannot become active there, where
    // nothing was cleared.
    conn->execute("UPDATE workspace_preferences SET is_active = 1 WHERE id = ?1 AND workspace_id = ?2",
                  {id, workspace_id});
    tx.commit();
}

}  // namespace varnoth::memory
