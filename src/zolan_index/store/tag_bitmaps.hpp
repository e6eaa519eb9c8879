// Documents numbered densely in first-seen order, one Roaring bitmap of numbers per tag; a tag
// filter is the AND of the requested tags' bitmaps. Built per search, never stored.
#pragma once
#include <roaring/roaring.hh>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoth::zolan_index::store {

class TagBitmaps {
public:
    static TagBitmaps from_rows(const std::vector<std::pair<std::string, std::string>>& doc_tag_rows);
    // Absent for an empty list (no filter); a tag no document carries empties the result.
    std::optional<Roaring> intersect(const std::vector<std::string>& tags) const;
    // Ids in first-seen order.
    std::vector<std::string> doc_ids_in(const Roaring& bitmap) const;

private:
    std::vector<std::string> doc_ids_;
    std::map<std::string, Roaring> tags_;
};

}  // namespace varnoth::zolan_index::store
