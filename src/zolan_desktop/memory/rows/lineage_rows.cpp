/*
 * Pairs the snake_case keys of a lineage event with its struct members in one table, built on the
 * first call and shared by later ones. parent_lineage_id and run_id are optional members, so a
 * missing parent or run stays distinct from an empty text.
 */
#include "zolan_desktop/memory/rows/lineage_rows.hpp"

namespace varnoth::memory {

const RecordSchema<LineageEventRow>& LineageEventRow::schema() {
    using R = LineageEventRow;
    static const RecordSchema<R> s("LineageEventRow", KeyStyle::snake_case,
                                   {
                                       {"lineage_id", &R::lineage_id},
                                       {"parent_lineage_id", &R::parent_lineage_id},
                                       {"run_id", &R::run_id},
                                       {"stage", &R::stage},
                                       {"artifact_type", &R::artifact_type},
                                       {"artifact_id", &R::artifact_id},
                                       {"payload_json", &R::payload_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
