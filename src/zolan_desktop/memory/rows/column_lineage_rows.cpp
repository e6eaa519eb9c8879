/*
 * Ties the members of the column-lineage record to their field names in one table, built on the
 * first call and shared by reference with later callers.
 */
#include "zolan_desktop/memory/rows/column_lineage_rows.hpp"

namespace varnoth::memory {

const RecordSchema<ColumnLineageEventRow>& ColumnLineageEventRow::schema() {
    using R = ColumnLineageEventRow;
    // Names are listed in snake_case while the record's keys are camelCase: the style argument
    // accounts for the difference, so dataset_id goes with the key datasetId.
    static const RecordSchema<R> s("ColumnLineageEventRow", KeyStyle::camel_case,
                                   {{"id", &R::id},
                                    {"event_id", &R::event_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"column_name", &R::column_name},
                                    {"edge_kind", &R::edge_kind},
                                    {"upstream_dataset_id", &R::upstream_dataset_id},
                                    {"upstream_column", &R::upstream_column},
                                    {"transform_kind", &R::transform_kind},
                                    {"run_id", &R::run_id},
                                    {"payload_json", &R::payload_json},
                                    {"created_at", &R::created_at}});
    return s;
}

}  // namespace varnoth::memory
