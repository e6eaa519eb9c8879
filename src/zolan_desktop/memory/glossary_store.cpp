// The glossary: terms and their definitions, one list for the whole installation.
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::memory {

std::vector<KnowledgeEntry> get_all_entries(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT id, term, definition, created_at FROM knowledge ORDER BY term ASC");
    std::vector<KnowledgeEntry> entries;
    while (rows.next()) entries.push_back(read_record<KnowledgeEntry>(rows));
    return entries;
}

// Both texts are checked before a connection is acquired, so if either is too large nothing is
// written.
void upsert_entry(const KnowledgeBase& kb, const std::string& term, const std::string& definition) {
    enforce_metadata_payload_size("knowledge.term", term);
    enforce_metadata_payload_size("knowledge.definition", definition);
    auto conn = kb.acquire();
    // The term is the key: saving it again replaces only the definition, and the row keeps its id
    // and created_at.
    conn->execute("INSERT INTO knowledge (term, definition) VALUES (?1, ?2) "
                  "ON CONFLICT(term) DO UPDATE SET definition = excluded.definition",
                  {term, definition});
}

void delete_entry(const KnowledgeBase& kb, const std::string& term) {
    auto conn = kb.acquire();
    // The number of deleted rows is not passed on, so deleting a term that is not there looks the
    // same to the caller as deleting one that is.
    conn->execute("DELETE FROM knowledge WHERE term = ?1", {term});
}

}  // namespace varnoth::memory
