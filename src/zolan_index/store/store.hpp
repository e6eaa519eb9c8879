// The index's document store: what index rebuilds write and document search reads. The
// application implements it once, over the knowledge base (SqliteStore); failures are IndexError.
#pragma once
#include "zolan_index/merkle/hash.hpp"
#include "zolan_index/store/document.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth::zolan_index::store {

class Store {
public:
    virtual ~Store() = default;

    // Whole-row replace by id, all documents or none.
    virtual void upsert(const std::vector<Doc>& docs) const = 0;
    // Exact cosine over every stored vector of the workspace.
    virtual std::vector<Hit> search(const SearchQuery& query) const = 0;
    // The known documents (ids in the map) lacking a vector or whose stored hash differs.
    virtual std::vector<Doc> list_stale(const std::string& workspace_id,
                                        const std::map<std::string, Hash>& current) const = 0;
    virtual std::optional<Doc> get(const std::string& id) const = 0;
    virtual void delete_workspace(const std::string& workspace_id) const = 0;
    virtual std::uint64_t count(const std::string& workspace_id) const = 0;
    // Replaces the document's whole tag set.
    virtual void set_doc_tags(const std::string& workspace_id, const std::string& doc_id,
                              const std::vector<std::string>& tags) const = 0;
    virtual std::vector<std::pair<std::string, std::string>> list_doc_tags(const std::string& workspace_id) const = 0;
    // The implementation's fixed name ("sqlite").
    virtual std::string_view kind() const = 0;
};

}  // namespace varnoth::zolan_index::store
