// The embedding surface: backfills of rule, contract and table texts, the cache status, and
// search by meaning over rules and contracts. No embedding model ships with the application, so
// the sources are read and their texts built, but nothing is embedded: backfills report zero work
// with the reason, the status reports the model unavailable, and searches find nothing.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::graph_index {

inline constexpr const char* kEmbeddingModelId = "bge-small-en-v1.5";
inline constexpr const char* kNoEmbeddingSupport =
    "This build has no local embedding support: no embedding model ships with the application.";
inline constexpr const char* kEmbeddingsDisabled = "Local embeddings are disabled.";

struct EmbeddingBackfillReport {
    std::uint64_t embedded = 0;
    std::uint64_t cached_hit = 0;
    std::optional<std::string> skipped_reason;

    Json to_json() const;  // {"embedded", "cached_hit", "skipped_reason"}
};

struct EmbeddingStatus {
    bool available = false;
    std::string model_id;
    std::int64_t cached_vectors = 0;
    std::optional<std::string> last_error;

    Json to_json() const;  // {"available", "model_id", "cached_vectors", "last_error"}
};

EmbeddingBackfillReport backfill_rule_embeddings(const KnowledgeBase& kb);
EmbeddingBackfillReport backfill_contract_embeddings(const KnowledgeBase& kb);
// Text that is not JSON, or has no "tables" array, gives no names and no error.
EmbeddingBackfillReport backfill_schema_embeddings(const std::string& schema_json);
// A failing count reads as 0 cached vectors.
EmbeddingStatus embedding_status(const KnowledgeBase& kb);
// Always an empty array once the sources were read; a blank query reads them too.
Json semantic_search_rules(const KnowledgeBase& kb, const std::string& query);
Json semantic_search_contracts(const KnowledgeBase& kb, const std::string& query);

}  // namespace varnoth::graph_index
