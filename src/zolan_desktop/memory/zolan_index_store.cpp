/*
 * Reads and writes the workspace index's rows with one SQL statement per function, each on a
 * connection taken from the KnowledgeBase. Root history gains a row per computation and is read
 * newest first, while the embedding model is a single value in schema_meta that each write
 * replaces. Evidence cache rows are only counted and cleared here, and manifest rows only listed.
 * Apart from the model setting, the rows are filtered by workspace id.
 */
#include "memory/zolan_index_store.hpp"

#include "memory/knowledge_base.hpp"

namespace varnoth::memory {

// OR REPLACE removes the row with the same key and inserts this one whole. Two roots stored for
// one workspace with computed_at 100 leave one row, holding the second call's hashes.
void insert_workspace_root(const KnowledgeBase& kb, const WorkspaceRootRow& row) {
    kb.acquire()->execute(
        "INSERT OR REPLACE INTO workspace_root_history "
        "(workspace_id, semantic_root, catalog_root, index_meta, root, computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {row.workspace_id, row.semantic_root, row.catalog_root, row.index_meta, row.root,
         static_cast<long long>(row.computed_at)});
}

std::optional<WorkspaceRootRow> newest_workspace_root(const KnowledgeBase& kb, std::string_view workspace_id) {
    // Held in a variable so that the connection outlives the statement reading from it: locals are
    // destroyed in reverse order.
    auto conn = kb.acquire();
    auto st = conn->query(
        "SELECT workspace_id, semantic_root, catalog_root, index_meta, root, computed_at\n"
        "FROM workspace_root_history\nWHERE workspace_id = ?1\nORDER BY computed_at DESC\nLIMIT 1",
        {workspace_id});
    // A workspace with no history yet is a normal result, not an error.
    if (!st.next()) return std::nullopt;
    // The braces fill the struct by position, so this order must follow the fields of
    // WorkspaceRootRow. Four neighbours share one type, and the compiler would not notice a swap.
    return WorkspaceRootRow{st.text("workspace_id"), st.blob("semantic_root"), st.blob("catalog_root"),
                            st.blob("index_meta"),   st.blob("root"),          st.int64("computed_at")};
}

// Empty when the key has no row, which is the state before the first write.
std::optional<std::string> read_active_embedding_model(const KnowledgeBase& kb) {
    return kb.acquire()->query_text("SELECT value FROM schema_meta WHERE key = ?1 LIMIT 1",
                                    {kActiveEmbeddingModelKey});
}

// The same statement serves the first write and later ones: a conflict on the key updates the
// value in place.
void write_active_embedding_model(const KnowledgeBase& kb, std::string_view model_id) {
    kb.acquire()->execute(
        "INSERT INTO schema_meta (key, value)\nVALUES (?1, ?2)\nON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {kActiveEmbeddingModelKey, model_id});
}

std::int64_t count_evidence_cache(const KnowledgeBase& kb, std::string_view workspace_id) {
    return kb.acquire()
        ->query_int("SELECT COUNT(*) FROM evidence_pack_cache WHERE workspace_id = ?1", {workspace_id})
        .value_or(0);
}

// Removes the rows that count_evidence_cache counts for the same workspace and passes on the
// result of execute.
std::int64_t clear_evidence_cache(const KnowledgeBase& kb, std::string_view workspace_id) {
    return kb.acquire()->execute("DELETE FROM evidence_pack_cache WHERE workspace_id = ?1", {workspace_id});
}

}  // namespace varnoth::memory

namespace varnoth::memory {

std::vector<ManifestRow> list_manifest_rows(const KnowledgeBase& kb, std::string_view workspace_id) {
    std::vector<ManifestRow> out;
    auto conn = kb.acquire();
    auto st = conn->query(
        "SELECT workspace_id, kind, name, yaml_path, source_hash, manifest_json, updated_at "
        "FROM semantic_layer_manifest WHERE workspace_id = ?1 ORDER BY kind, name",
        {workspace_id});
    // Filled by position as well, so the values must stay in the order of ManifestRow's fields.
    while (st.next())
        out.push_back({st.text("workspace_id"), st.text("kind"), st.text("name"), st.text("yaml_path"),
                       st.blob("source_hash"), st.text("manifest_json"), st.int64("updated_at")});
    return out;
}

}  // namespace varnoth::memory
