/*
 * Writes the insight catalog into its single row, checking the payload size before a connection is
 * taken.
 */
#include "memory/insight_catalog_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

namespace varnoth::memory {

void store_insight_catalog(const KnowledgeBase& kb, const std::string& payload, const std::string& signature) {
    enforce_metadata_payload_size("insight_catalog.payload", payload);
    // The id is the literal 1, so once the row exists each call takes the conflict branch and
    // overwrites it.
    kb.acquire()->execute("INSERT INTO insight_catalog (id, payload, schema_signature) VALUES (1, ?1, ?2) "
                          "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, "
                          "schema_signature = excluded.schema_signature, updated_at = CURRENT_TIMESTAMP",
                          {payload, signature});
}

}  // namespace varnoth::memory
