/*
 * Builds, on first use, the one schema that pairs the snake_case keys of an evidence-pack snapshot
 * with its struct members; a member added to the struct stays unknown to code working through the
 * schema until it is listed here too.
 */
#include "zolan_desktop/memory/rows/graph_rows.hpp"

namespace varnoth::memory {

const RecordSchema<EvidencePackSnapshotRow>& EvidencePackSnapshotRow::schema() {
    using R = EvidencePackSnapshotRow;
    static const RecordSchema<R> s("EvidencePackSnapshotRow", KeyStyle::snake_case,
                                   {
                                       {"snapshot_id", &R::snapshot_id},
                                       {"call_id", &R::call_id},
                                       {"surface", &R::surface},
                                       {"query", &R::query},
                                       {"pack_json", &R::pack_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
