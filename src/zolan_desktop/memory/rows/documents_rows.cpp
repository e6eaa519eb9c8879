/*
 * Pairs the glossary entry's members with their snake_case names in a table built on first use; id
 * may be absent, while term and definition can only be empty text.
 */
#include "zolan_desktop/memory/rows/documents_rows.hpp"

namespace varnoth::memory {

const RecordSchema<KnowledgeEntry>& KnowledgeEntry::schema() {
    using R = KnowledgeEntry;
    static const RecordSchema<R> s("KnowledgeEntry", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"term", &R::term},
                                       {"definition", &R::definition},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
