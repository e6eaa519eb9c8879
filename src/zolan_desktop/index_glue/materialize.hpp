// Rebuilding one workspace's document index from the catalog and the semantic-layer manifest:
// stale documents are embedded in batches of 64 and written, then dataset tags are replaced.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;
namespace zolan_index::embed {
class Embedder;
}
namespace zolan_index::store {
class Store;
}

struct MaterializeReport {
    std::string workspace_id;
    std::uint64_t datasets_seen = 0;
    std::uint64_t semantic_items_seen = 0;
    std::uint64_t docs_upserted = 0;  // documents of batches the store accepted
    std::uint64_t docs_embedded = 0;
    std::uint64_t embed_failures = 0;
    std::uint64_t already_fresh = 0;
    std::uint64_t elapsed_ms = 0;

    Json to_json() const;
};

// "layer:{layer}" first when the layer is not empty, then each trimmed, non-empty string of the
// tags JSON array; no de-duplication.
std::vector<std::string> derive_dataset_tags(const std::string& layer, const std::string& tags_json);

// The stored model id, or the default when none is stored or the read fails.
std::string active_model_id(const KnowledgeBase& kb);

// `now_ms` is every written document's updated_at. One rebuild runs at a time; a second waits.
MaterializeReport materialize_workspace_index(const zolan_index::store::Store& store,
                                              const zolan_index::embed::Embedder& embedder, const KnowledgeBase& kb,
                                              const std::string& workspace_id, std::int64_t now_ms);

// With the active model's adapter (which fails every request) and the knowledge base's store.
MaterializeReport materialize_with_default_stack(const std::shared_ptr<const KnowledgeBase>& kb,
                                                 const std::string& workspace_id, std::int64_t now_ms);

}  // namespace varnoth
