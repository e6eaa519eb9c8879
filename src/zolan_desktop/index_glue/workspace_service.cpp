#include "index_glue/workspace_service.hpp"

#include "app/app_state.hpp"
#include "memory/zolan_index_store.hpp"
#include "zolan_index/loader/validate.hpp"
#include "zolan_index/loader/workspace_loader.hpp"
#include "zolan_index/merkle/workspace_root.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace zi = zolan_index;

namespace {

zi::Hash hash_or_zero(const std::optional<std::string>& hex) {
    return hex && !hex->empty() ? zi::Hash::from_hex(*hex) : zi::Hash{};
}

std::vector<std::uint8_t> blob(const zi::Hash& h) { return {h.bytes.begin(), h.bytes.end()}; }

}  // namespace

Json load_semantic_workspace_snapshot(const std::string& workspace_root_path) {
    const auto workspace = zi::loader::load_workspace(workspace_root_path);
    const auto root = zi::merkle::workspace_root(workspace, zi::Hash{}, zi::Hash{});
    const auto report = zi::validate::validate(workspace);
    return {{"snapshot", {{"workspace", zi::loader::to_json(workspace)}, {"root", root.to_json()}}},
            {"validation", report.to_json()}};
}

Json recompute_and_persist_workspace_root(const AppState& app, const std::string& workspace_id,
                                          const std::string& workspace_root_path,
                                          const std::optional<std::string>& catalog_root_hex,
                                          const std::optional<std::string>& index_meta_hex, std::int64_t now_secs) {
    const zi::Hash catalog_root = hash_or_zero(catalog_root_hex);
    const zi::Hash index_meta = hash_or_zero(index_meta_hex);
    const auto root =
        zi::merkle::workspace_root(zi::loader::load_workspace(workspace_root_path), catalog_root, index_meta);
    // The slot is only read: the insert runs on the copied handle, no lock held across it.
    if (const KnowledgeBaseRef kb = app.knowledge_base->get())
        memory::insert_workspace_root(*kb, {workspace_id, blob(root.semantic_root), blob(root.catalog_root),
                                            blob(root.index_meta), blob(root.root), now_secs});
    return root.to_json();
}

}  // namespace varnoth
