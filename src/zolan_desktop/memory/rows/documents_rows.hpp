// The glossary record. The three signature-keyed documents (semantic model, data profile,
// insight catalog) have no record: readers take their payload text.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

struct KnowledgeEntry {
    std::optional<std::int64_t> id;  // absent for an entry not yet stored
    std::string term;
    std::string definition;
    std::string created_at;

    static const RecordSchema<KnowledgeEntry>& schema();
};

}  // namespace varnoth::memory
