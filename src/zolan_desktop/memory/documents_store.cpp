// The signature-keyed documents: row 1 of semantic_model, data_profile and insight_catalog.
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/sync_stamps.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::memory {
namespace {

// The table names are constants of this file, never input.
std::optional<std::string> payload_for_signature(const KnowledgeBase& kb, std::string_view table,
                                                 const std::string& signature) {
    // The handle is held in a local for the whole read, so the connection stays acquired until the
    // text has been copied out.
    auto conn = kb.acquire();
    // The signature is part of the WHERE clause, so a document kept for another schema reads like
    // a missing one. A row whose schema_signature is NULL does not match either, because NULL = ?1
    // is never true in SQL.
    return conn->query_text("SELECT payload FROM " + std::string(table) +
                                " WHERE id = 1 AND schema_signature = ?1",
                            {signature});
}

}  // namespace

// Takes row 1 whatever signature it carries, so the caller cannot tell from the result which
// schema the model was stored for.
std::optional<std::string> get_semantic_model(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    return conn->query_text("SELECT payload FROM semantic_model WHERE id = 1");
}

std::optional<std::string> get_semantic_model_for_signature(const KnowledgeBase& kb, const std::string& signature) {
    return payload_for_signature(kb, "semantic_model", signature);
}

std::optional<std::string> get_data_profile_for_signature(const KnowledgeBase& kb, const std::string& signature) {
    return payload_for_signature(kb, "data_profile", signature);
}

std::optional<std::string> get_insight_catalog_for_signature(const KnowledgeBase& kb, const std::string& signature) {
    return payload_for_signature(kb, "insight_catalog", signature);
}

// Reads, rewrites and stores the model inside one transaction. The callback runs while the
// connection is held and the transaction is open; if it or the size check throws, the commit is
// not reached.
void rewrite_semantic_model(const KnowledgeBase& kb, const std::string& signature,
                            const std::function<std::string(const std::optional<SignedDocument>&)>& rewrite) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    std::optional<SignedDocument> stored;
    {
        // The inner block ends the life of the result rows before the callback runs and before the
        // INSERT uses the same connection.
        auto rows = conn->query("SELECT payload, schema_signature FROM semantic_model WHERE id = 1");
        if (rows.next()) {
            stored = SignedDocument{rows.text("payload"), std::nullopt};
            // A NULL signature stays nullopt, so the callback can tell it from an empty text.
            if (!rows.is_null("schema_signature")) stored->schema_signature = rows.text("schema_signature");
        }
    }
    // With no row stored yet, the callback gets nullopt and its result becomes the first document.
    const std::string payload = rewrite(stored);
    enforce_metadata_payload_size("semantic_model.payload", payload);
    // Sync tells the model's edits by their update time.
    conn->execute("INSERT INTO semantic_model (id, payload, schema_signature, updated_at) "
                  "VALUES (1, ?1, ?2, " VARNOTH_EDITED_AT ") ON CONFLICT(id) DO UPDATE SET "
                  "payload = excluded.payload, schema_signature = excluded.schema_signature, "
                  "updated_at = excluded.updated_at",
                  {payload, signature});
    tx.commit();
}

}  // namespace varnoth::memory
