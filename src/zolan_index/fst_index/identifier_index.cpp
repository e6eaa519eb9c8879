/*
 * Turns identifier names into flat string keys and answers completion queries from them. The
 * builder folds and encodes each accepted name, then sorts and de-duplicates the keys and moves
 * them into the index. A search folds its prefix the same way, jumps to the first candidate and
 * decodes keys until the prefix no longer matches. Key layout, tag letters and enum order must
 * therefore agree between encoding and decoding.
 */
#include "zolan_index/fst_index/identifier_index.hpp"

#include "common/ascii_case.hpp"
#include "common/unicode_text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace varnoth::zolan_index::fst_index {

namespace {

constexpr char kSep = '\x1F';
// Indexed by SuggestionKind, as is kKindTexts: column is 1, giving 'c' and "column". Reordering
// the enum means reordering both.
constexpr std::string_view kTags = "tcemd";
constexpr std::string_view kKindTexts[] = {"table", "column", "entity", "metric", "dimension"};

}  // namespace

Json Suggestion::to_json() const {
    Json out = {{"value", value}, {"kind", kKindTexts[static_cast<std::size_t>(kind)]}};
    if (parent_table) out["parent_table"] = *parent_table;
    return out;
}

std::string fold(std::string_view s) { return text::ascii_lower(s); }

// "Orders" as a column of "Sales" becomes orders, 0x1F, c, 0x1F, Orders, 0x1F, Sales. The folded
// part leads so that sorting groups names regardless of ASCII case, while the exact part keeps the
// spelling to return.
std::string encode_key(std::string_view folded, SuggestionKind kind, std::string_view exact,
                       const std::optional<std::string>& parent) {
    std::string key;
    key.reserve(folded.size() + exact.size() + (parent ? parent->size() : 0) + 5);
    key.append(folded);
    key += kSep;
    key += kTags[static_cast<std::size_t>(kind)];
    key += kSep;
    key.append(exact);
    key += kSep;
    if (parent) key.append(*parent);
    return key;
}

void IdentifierIndexBuilder::add(std::string_view name, SuggestionKind kind, const std::optional<std::string>& parent) {
    if (name.empty() || name.find(kSep) != std::string_view::npos) return;
    if (parent && parent->find(kSep) != std::string::npos) return;
    keys_.push_back(encode_key(fold(name), kind, name, parent));
}

IdentifierIndex IdentifierIndexBuilder::build() && {
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    IdentifierIndex index;
    index.keys_ = std::move(keys_);
    return index;
}

std::vector<Suggestion> IdentifierIndex::prefix_search(std::string_view prefix, std::size_t limit) const {
    std::vector<Suggestion> out;
    if (limit == 0) return out;
    out.reserve(std::min(limit, keys_.size()));
    const std::string folded = fold(prefix);
    // Sorting puts the keys that share a prefix side by side, so the first mismatch ends the scan.
    // An empty prefix matches from the first key on. Skipped keys do not count towards the limit.
    for (auto it = std::lower_bound(keys_.begin(), keys_.end(), folded); it != keys_.end() && out.size() < limit;
         ++it) {
        const std::string_view key = *it;
        if (!key.starts_with(folded)) break;
        const auto s1 = key.find(kSep);
        const auto s2 = s1 == key.npos ? key.npos : key.find(kSep, s1 + 1);
        const auto s3 = s2 == key.npos ? key.npos : key.find(kSep, s2 + 1);
        if (s3 == key.npos) continue;
        const std::string_view tag = key.substr(s1 + 1, s2 - s1 - 1);
        const std::string_view exact = key.substr(s2 + 1, s3 - s2 - 1);
        std::string_view parent = key.substr(s3 + 1);
        parent = parent.substr(0, parent.find(kSep));
        if (tag.size() != 1 || kTags.find(tag[0]) == kTags.npos) continue;
        if (!text::is_valid_utf8(key.substr(0, s1)) || !text::is_valid_utf8(exact) || !text::is_valid_utf8(parent))
            continue;
        // An empty parent field is returned as no parent, so a parent added as "" also comes back
        // absent.
        out.push_back({std::string(exact), static_cast<SuggestionKind>(kTags.find(tag[0])),
                       parent.empty() ? std::nullopt : std::optional<std::string>(parent)});
    }
    return out;
}

}  // namespace varnoth::zolan_index::fst_index
