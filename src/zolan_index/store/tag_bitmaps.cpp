/*
 * Answers tag filters in two steps: intersect combines bitmaps of document numbers, and doc_ids_in
 * turns the numbers back into ids. Rows (a, x), (b, x), (a, y) number a as 0 and b as 1, so x and
 * y together leave {0}, which is a.
 */
#include "zolan_index/store/tag_bitmaps.hpp"

#include <unordered_map>

namespace varnoth::zolan_index::store {

TagBitmaps TagBitmaps::from_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    TagBitmaps out;
    std::unordered_map<std::string, std::uint32_t> ordinals;
    for (const auto& [doc_id, tag] : rows) {
        // A document seen before keeps its first number; the size passed here is used only for a
        // new one.
        const auto [it, added] = ordinals.try_emplace(doc_id, static_cast<std::uint32_t>(out.doc_ids_.size()));
        if (added) out.doc_ids_.push_back(doc_id);
        out.tags_[tag].add(it->second);
    }
    return out;
}

std::optional<Roaring> TagBitmaps::intersect(const std::vector<std::string>& tags) const {
    if (tags.empty()) return std::nullopt;
    Roaring result;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const auto it = tags_.find(tags[i]);
        const Roaring bitmap = it == tags_.end() ? Roaring() : it->second;
        if (i == 0)
            result = bitmap;
        else
            result &= bitmap;
    }
    return result;
}

std::vector<std::string> TagBitmaps::doc_ids_in(const Roaring& bitmap) const {
    std::vector<std::string> ids;
    // Roaring iterates in ascending order, which is what yields first-seen order; numbers beyond
    // the known documents are skipped.
    for (const std::uint32_t ordinal : bitmap)
        if (ordinal < doc_ids_.size()) ids.push_back(doc_ids_[ordinal]);
    return ids;
}

}  // namespace varnoth::zolan_index::store
