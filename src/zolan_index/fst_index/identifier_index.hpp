// Identifier completion: one key per name ("folded 0x1F tag 0x1F exact 0x1F parent"), kept as a
// sorted, de-duplicated key array and scanned from the first key not below the folded prefix.
// A sorted array behaves like an ordered key set here and the index lives for one request.
#pragma once
#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::zolan_index::fst_index {

enum class SuggestionKind : std::uint8_t { table, column, entity, metric, dimension };

struct Suggestion {
    std::string value;
    SuggestionKind kind = SuggestionKind::table;
    std::optional<std::string> parent_table;

    Json to_json() const;  // "parent_table" left out when absent
};

// ASCII A-Z to a-z; every other byte unchanged.
std::string fold(std::string_view s);
std::string encode_key(std::string_view folded, SuggestionKind kind, std::string_view exact,
                       const std::optional<std::string>& parent);

class IdentifierIndex {
public:
    std::vector<Suggestion> prefix_search(std::string_view prefix, std::size_t limit) const;

private:
    friend class IdentifierIndexBuilder;
    std::vector<std::string> keys_;
};

class IdentifierIndexBuilder {
public:
    // Dropped silently: an empty name, or 0x1F in the name or the parent.
    void add(std::string_view name, SuggestionKind kind, const std::optional<std::string>& parent = std::nullopt);
    IdentifierIndex build() &&;

private:
    std::vector<std::string> keys_;
};

}  // namespace varnoth::zolan_index::fst_index
