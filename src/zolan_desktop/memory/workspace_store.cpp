// Workspaces: create, rename, switch and delete.
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"

#include "common/unicode_text.hpp"

namespace varnoth {
namespace {

// The limit counts what text::char_count returns for the trimmed name, and it is inclusive: 60
// passes, 61 is refused. The error text below spells the number out, so both have to change
// together.
constexpr size_t kMaxWorkspaceName = 60;

// Shared by create and rename. A name of spaces alone trims to nothing and throws, so neither
// method reaches the database with it.
std::string trimmed_name(const std::string& name) {
    std::string trimmed(text::trim(name));
    if (trimmed.empty()) throw InvalidInput("workspace name cannot be empty");
    return trimmed;
}

}  // namespace

// The name is checked before an id is made or a connection taken, so refused input leaves no
// trace. The result is read back from the table rather than built from the arguments, so it shows
// what was really stored.
memory::WorkspaceRow KnowledgeBase::create_workspace(const std::string& name, const std::optional<std::string>& color_hex,
                                                     const std::optional<std::string>& environment_label) const {
    const std::string trimmed = trimmed_name(name);
    if (text::char_count(trimmed) > kMaxWorkspaceName) throw InvalidInput("workspace name is too long (max 60 chars)");
    const std::string id = new_id("ws");
    {
        // The inner block ends the use of this connection before get_workspace runs.
        auto conn = acquire();
        conn->execute("INSERT INTO workspaces (workspace_id, name, color_hex, environment_label, is_default) "
                      "VALUES (?1, ?2, ?3, ?4, 0)",
                      {id, trimmed, color_hex, environment_label});
    }
    auto row = get_workspace(id);
    if (!row) throw Error("workspace vanished after insert");
    return *row;
}

// Every field is overwritten, with no merging: to change only the name, the caller has to pass the
// current colour and label again.
memory::WorkspaceRow KnowledgeBase::rename_workspace(const std::string& workspace_id, const std::string& name,
                                                     const std::optional<std::string>& color_hex,
                                                     const std::optional<std::string>& environment_label) const {
    const std::string trimmed = trimmed_name(name);
    {
        auto conn = acquire();
        // An unknown id matches no row and raises nothing here; the read back below is what turns
        // it into an error.
        conn->execute("UPDATE workspaces SET name = ?2, color_hex = ?3, environment_label = ?4, "
                      "updated_at = CURRENT_TIMESTAMP WHERE workspace_id = ?1",
                      {workspace_id, trimmed, color_hex, environment_label});
    }
    auto row = get_workspace(workspace_id);
    if (!row) throw InvalidInput("workspace not found");
    return *row;
}

void KnowledgeBase::set_active_workspace(const std::string& workspace_id) const {
    // Checked first, so an unknown id throws and the stored pointer keeps its old value.
    if (!get_workspace(workspace_id)) throw InvalidInput("workspace not found");
    meta_set(identity_keys::kActiveWorkspaceId, workspace_id);
}

void KnowledgeBase::delete_workspace(const std::string& workspace_id) const {
    auto conn = acquire();
    // One transaction: either the workspace is gone and the pointer no longer names it, or
    // nothing changed. A failure can then never be reported after the row was deleted.
    memory::Transaction tx(*conn);
    // With two workspaces the count is 2 and the delete goes on, leaving one. The test comes
    // before the id lookup, so an unknown id in a store with one workspace gets this message, not
    // the one below.
    if (conn->query_int("SELECT COUNT(*) FROM workspaces").value_or(0) < 2)
        throw InvalidInput("cannot delete the only workspace");
    if (!conn->query_int("SELECT 1 FROM workspaces WHERE workspace_id = ?1", {workspace_id}))
        throw InvalidInput("workspace not found");
    // The foreign keys take its profiles, preferences, allowlist, memory facts and LLM settings.
    conn->execute("DELETE FROM workspaces WHERE workspace_id = ?1", {workspace_id});
    // Read through the same connection, so it belongs to the transaction. A missing pointer counts
    // as empty.
    const auto pointer = conn->query_text("SELECT value FROM schema_meta WHERE key = ?1",
                                          {identity_keys::kActiveWorkspaceId});
    if (pointer.value_or("") == workspace_id) {
        // The deleted row is already gone here, so it cannot be picked again. A default workspace
        // wins, then the oldest: with no default left, one created in March is chosen over one
        // created in May.
        if (auto first = conn->query_text("SELECT workspace_id FROM workspaces "
                                          "ORDER BY is_default DESC, datetime(created_at) ASC LIMIT 1"))
            conn->execute("INSERT INTO schema_meta (key, value) VALUES (?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                          {identity_keys::kActiveWorkspaceId, *first});
    }
    tx.commit();
}

}  // namespace varnoth
