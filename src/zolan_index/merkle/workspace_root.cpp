/*
 * Derives one hash for a whole workspace in layers. Each record is hashed over its canonical
 * bytes, the sorted name and hash lists form the semantic root, and that root is hashed again with
 * the two hashes supplied by the caller. Editing one metric thus changes its own hash, the
 * semantic root and the top root, but no other record hash.
 */
#include "zolan_index/merkle/workspace_root.hpp"

#include "zolan_index/model/json_form.hpp"

#include <algorithm>

namespace varnoth::zolan_index::merkle {

namespace {

template <class Map>
std::vector<NamedHash> hashes_of(const Map& records) {
    std::vector<NamedHash> out;
    out.reserve(records.size());
    for (const auto& [name, record] : records) out.push_back({name, Hash::of(model::canonical_bytes(record))});
    // The maps iterate in no fixed order, so without sorting equal workspaces could get different
    // roots.
    std::sort(out.begin(), out.end(), [](const NamedHash& a, const NamedHash& b) { return a.name < b.name; });
    return out;
}

void append_entries(std::string& buf, const std::vector<NamedHash>& list) {
    for (const auto& e : list) {
        buf += e.name;
        // The zero byte ends the name and the hash after it is 32 raw bytes, which marks where the
        // next entry starts.
        buf += '\0';
        buf += e.hash.view();
    }
}

nlohmann::ordered_json hash_list(const std::vector<NamedHash>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : list) out.push_back({{"name", e.name}, {"hash", e.hash.to_hex()}});
    return out;
}

}  // namespace

WorkspaceRoot workspace_root(const loader::Workspace& ws, const Hash& catalog_root, const Hash& index_meta) {
    WorkspaceRoot r;
    r.entity_hashes = hashes_of(ws.entities);
    r.metric_hashes = hashes_of(ws.metrics);
    r.dimension_hashes = hashes_of(ws.dimensions);
    // These literals are part of the hashed input: changing one changes the resulting roots.
    // Section headings are written even for empty lists.
    std::string buf = "semantic_root_v1\n\nentities\n";
    append_entries(buf, r.entity_hashes);
    buf += "\nmetrics\n";
    append_entries(buf, r.metric_hashes);
    buf += "\ndimensions\n";
    append_entries(buf, r.dimension_hashes);
    r.semantic_root = Hash::of(buf);
    r.catalog_root = catalog_root;
    r.index_meta = index_meta;
    std::string top = "workspace_root_v1\n";
    // Three digests of 32 bytes each need no separators, but their order matters.
    top += r.semantic_root.view();
    top += catalog_root.view();
    top += index_meta.view();
    r.root = Hash::of(top);
    return r;
}

nlohmann::ordered_json WorkspaceRoot::to_json() const {
    return {{"semantic_root", semantic_root.to_hex()}, {"catalog_root", catalog_root.to_hex()},
            {"index_meta", index_meta.to_hex()},       {"root", root.to_hex()},
            {"entity_hashes", hash_list(entity_hashes)}, {"metric_hashes", hash_list(metric_hashes)},
            {"dimension_hashes", hash_list(dimension_hashes)}};
}

}  // namespace varnoth::zolan_index::merkle
