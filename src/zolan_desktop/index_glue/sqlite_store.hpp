// The index documents and their tags on the knowledge base. Every database failure is an
// IndexError "canonical serialization failed: sqlite store error: {}"; writers roll back first.
#pragma once
#include "zolan_index/store/store.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoth {

class KnowledgeBase;

class SqliteStore final : public zolan_index::store::Store {
public:
    explicit SqliteStore(std::shared_ptr<const KnowledgeBase> kb) : kb_(std::move(kb)) {}

    // One transaction; an empty batch touches nothing.
    void upsert(const std::vector<zolan_index::store::Doc>& docs) const override;
    // A full scan: no vector index, no cache.
    std::vector<zolan_index::store::Hit> search(const zolan_index::store::SearchQuery& query) const override;
    std::vector<zolan_index::store::Doc> list_stale(
        const std::string& workspace_id, const std::map<std::string, zolan_index::Hash>& current) const override;
    std::optional<zolan_index::store::Doc> get(const std::string& id) const override;
    void delete_workspace(const std::string& workspace_id) const override;
    std::uint64_t count(const std::string& workspace_id) const override;
    void set_doc_tags(const std::string& workspace_id, const std::string& doc_id,
                      const std::vector<std::string>& tags) const override;
    std::vector<std::pair<std::string, std::string>> list_doc_tags(const std::string& workspace_id) const override;
    std::string_view kind() const override { return "sqlite"; }

private:
    std::shared_ptr<const KnowledgeBase> kb_;
};

}  // namespace varnoth
