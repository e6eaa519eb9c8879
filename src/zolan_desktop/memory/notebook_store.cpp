/*
 * Stores notebooks as rows of byoc_notebooks, with the cells held as one JSON text. Saving
 * branches on whether the draft carries an id, and its result is the id to pass to later saves,
 * reads and deletes. Both reads share one column list.
 */
#include "memory/notebook_store.hpp"

#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

namespace varnoth::memory {

namespace {

// A macro rather than a constant, since adjacent string literals are joined at compile time to
// form the whole query.
#define NOTEBOOK_COLUMNS "id, name, description, cells_json, workspace_id, created_at, updated_at"

}  // namespace

std::int64_t save_byoc_notebook(const KnowledgeBase& kb, const NotebookDraft& draft) {
    enforce_metadata_payload_size("byoc_notebooks.cells_json", draft.cells_json);
    auto conn = kb.acquire();
    if (!draft.id) {
        conn->execute("INSERT INTO byoc_notebooks (name, description, cells_json, workspace_id) VALUES (?1, ?2, ?3, ?4)",
                      {draft.name, draft.description, draft.cells_json, draft.workspace_id});
        // Must be read on the connection that ran the insert, as SQLite keeps the last rowid per
        // connection.
        return conn->last_insert_rowid();
    }
    conn->execute("UPDATE byoc_notebooks SET name = ?2, description = ?3, cells_json = ?4, workspace_id = ?5, "
                  "updated_at = CURRENT_TIMESTAMP WHERE id = ?1",
                  {*draft.id, draft.name, draft.description, draft.cells_json, draft.workspace_id});
    // Answering the id of a notebook deleted elsewhere would tell the page its edits were kept.
    if (conn->changes() == 0) throw InvalidInput("Notebook " + std::to_string(*draft.id) + " not found");
    return *draft.id;
}

std::vector<ByocNotebookRow> list_byoc_notebooks(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    // CURRENT_TIMESTAMP has whole seconds, so saves can tie; the id then decides, and of notebooks
    // 7 and 8 saved in the same second, 8 comes first.
    auto rows = conn->query("SELECT " NOTEBOOK_COLUMNS " FROM byoc_notebooks ORDER BY datetime(updated_at) DESC, id DESC");
    return read_records<ByocNotebookRow>(rows);
}

std::optional<ByocNotebookRow> get_byoc_notebook(const KnowledgeBase& kb, std::int64_t id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " NOTEBOOK_COLUMNS " FROM byoc_notebooks WHERE id = ?1", {id});
    return read_first_record<ByocNotebookRow>(rows);
}

void delete_byoc_notebook(const KnowledgeBase& kb, std::int64_t id) {
    auto conn = kb.acquire();
    conn->execute("DELETE FROM byoc_notebooks WHERE id = ?1", {id});
}

}  // namespace varnoth::memory
