/*
 * Stores the tags of a finished scan with one upsert each, and supplies the default millisecond
 * clock.
 */
#include "quality/pii_tags.hpp"

#include "app/app_state.hpp"
#include "common/time.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"

namespace varnoth::quality {

MillisClock system_millis() {
    return [] { return time::now_unix_ms(); };
}

std::vector<memory::PiiColumnTag> save_pii_scan(const AppState& app, const PiiScanResult& scan,
                                                const MillisClock& clock) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    std::vector<memory::PiiColumnTag> saved;
    for (const memory::PiiColumnTag& tag : scan.tagged_columns) {
        // This time-suffixed id is passed instead of the tag's own tag_id. The clock is read once
        // per tag, so suffixes may differ within one save.
        const std::string id =
            pii_tag_id(scan.profile_key, tag.table_name, tag.column_name) + "_" + std::to_string(clock());
        saved.push_back(memory::upsert_pii_tag(*kb, id, scan.profile_key, tag));
    }
    return saved;
}

}  // namespace varnoth::quality
