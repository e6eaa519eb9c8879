/*
 * Gathers one workspace's document count, cache size, active model and newest root from the
 * knowledge base, and clears its evidence cache. The figures come from separate calls with no
 * common transaction here, so they need not describe the same instant.
 */
#include "index_glue/grounding_health.hpp"

#include "common/log.hpp"
#include "index_glue/sqlite_store.hpp"
#include "memory/zolan_index_store.hpp"
#include "zolan_index/embed/embedder.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

Json grounding_health(const std::shared_ptr<const KnowledgeBase>& kb_ref, const std::string& workspace_id) {
    // Dereferenced unchecked, so the caller must pass a non-null pointer.
    const KnowledgeBase& kb = *kb_ref;
    namespace embed = zolan_index::embed;
    const std::uint64_t docs = SqliteStore(kb_ref).count(workspace_id);
    const std::int64_t cache = memory::count_evidence_cache(kb, workspace_id);
    const std::string model = memory::read_active_embedding_model(kb).value_or(std::string(embed::kDefaultModel));
    // A workspace without a stored root gives an empty result, which is reported as null and not
    // as 0.
    const auto newest = memory::newest_workspace_root(kb, workspace_id);
    // The key keeps its old name; its value is whole seconds, as stored.
    return {{"workspace_id", workspace_id},
            {"store_kind", "sqlite"},
            {"doc_count", docs},
            {"cache_entries", cache},
            {"active_model", model},
            {"model_dim", embed::model_dimension(model)},
            {"last_root_computed_at_ms", newest ? Json(newest->computed_at) : Json(nullptr)}};
}

std::int64_t clear_evidence_cache(const KnowledgeBase& kb, const std::string& workspace_id) {
    const std::int64_t removed = memory::clear_evidence_cache(kb, workspace_id);
    log::info("zolan_desktop_lib",
              "evidence_pack_cache cleared workspace_id=" + workspace_id + " removed=" + std::to_string(removed));
    return removed;
}

}  // namespace varnoth
