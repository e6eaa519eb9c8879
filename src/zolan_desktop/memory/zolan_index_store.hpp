// The workspace index's rows: root history, the active embedding model setting and the evidence
// cache. Hashes are raw 32-byte blobs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

struct WorkspaceRootRow {
    std::string workspace_id;
    std::vector<std::uint8_t> semantic_root;
    std::vector<std::uint8_t> catalog_root;
    std::vector<std::uint8_t> index_meta;
    std::vector<std::uint8_t> root;
    std::int64_t computed_at = 0;  // whole seconds
};

// A second row in the same second for one workspace replaces the first (the key is per second).
void insert_workspace_root(const KnowledgeBase& kb, const WorkspaceRootRow& row);
std::optional<WorkspaceRootRow> newest_workspace_root(const KnowledgeBase& kb, std::string_view workspace_id);

inline constexpr std::string_view kActiveEmbeddingModelKey = "index.active_embedding_model";
std::optional<std::string> read_active_embedding_model(const KnowledgeBase& kb);
void write_active_embedding_model(const KnowledgeBase& kb, std::string_view model_id);

std::int64_t count_evidence_cache(const KnowledgeBase& kb, std::string_view workspace_id);
std::int64_t clear_evidence_cache(const KnowledgeBase& kb, std::string_view workspace_id);

}  // namespace varnoth::memory

namespace varnoth::memory {

struct ManifestRow {
    std::string workspace_id;
    std::string kind;
    std::string name;
    std::string yaml_path;
    std::vector<std::uint8_t> source_hash;
    std::string manifest_json;
    std::int64_t updated_at = 0;
};

// The workspace's rows ordered by kind, then name.
std::vector<ManifestRow> list_manifest_rows(const KnowledgeBase& kb, std::string_view workspace_id);

}  // namespace varnoth::memory
