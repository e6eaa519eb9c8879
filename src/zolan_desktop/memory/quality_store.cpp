#include "memory/quality_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

namespace varnoth::memory {

void store_data_profile(const KnowledgeBase& kb, const std::string& payload, const std::string& signature) {
    enforce_metadata_payload_size("data_profile.payload", payload);
    auto conn = kb.acquire();
    conn->execute("INSERT INTO data_profile (id, payload, schema_signature) VALUES (1, ?1, ?2)\n"
                  "             ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, "
                  "schema_signature = excluded.schema_signature, updated_at = CURRENT_TIMESTAMP",
                  {payload, signature});
}

}  // namespace varnoth::memory
