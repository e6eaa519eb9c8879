// The content hash of a workspace: one hash per record over its canonical bytes, a semantic root
// over the name-sorted lists, and a root that also covers the caller's catalog and index hashes.
#pragma once
#include "zolan_index/loader/workspace_loader.hpp"
#include "zolan_index/merkle/hash.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnoth::zolan_index::merkle {

struct NamedHash {
    std::string name;
    Hash hash;
};

struct WorkspaceRoot {
    Hash semantic_root;
    Hash catalog_root;
    Hash index_meta;
    Hash root;
    std::vector<NamedHash> entity_hashes;
    std::vector<NamedHash> metric_hashes;
    std::vector<NamedHash> dimension_hashes;

    nlohmann::ordered_json to_json() const;
};

// Throws IndexError (canonical serialization) when a record cannot be written.
WorkspaceRoot workspace_root(const loader::Workspace& workspace, const Hash& catalog_root, const Hash& index_meta);

}  // namespace varnoth::zolan_index::merkle
