/*
 * Holds the field tables for policy tags, their assignments to datasets, masking transforms and
 * access grants. Each is built on the first call to its schema() and returned by reference, so
 * repeated calls cost no rebuilding. An assignment refers to its tag by tag_id and keeps no copy
 * of the tag's name.
 */
#include "zolan_desktop/memory/rows/governance_rows.hpp"

namespace varnoth::memory {

const RecordSchema<GovernancePolicyTagRow>& GovernancePolicyTagRow::schema() {
    using R = GovernancePolicyTagRow;
    static const RecordSchema<R> s("GovernancePolicyTagRow", KeyStyle::snake_case,
                                   {{"tag_id", &R::tag_id},
                                    {"name", &R::name},
                                    {"description", &R::description},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<DatasetPolicyTagAssignmentRow>& DatasetPolicyTagAssignmentRow::schema() {
    using R = DatasetPolicyTagAssignmentRow;
    // The record has its own integer id besides the dataset and tag ids, and column_name is
    // optional, so a tag on a dataset and the same tag on one of its columns can be described as
    // separate rows.
    static const RecordSchema<R> s("DatasetPolicyTagAssignmentRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"dataset_id", &R::dataset_id},
                                    {"tag_id", &R::tag_id},
                                    {"column_name", &R::column_name},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<MaskingTransformRow>& MaskingTransformRow::schema() {
    using R = MaskingTransformRow;
    // technique names the method and config_json carries its settings as text, so this table stays
    // the same whatever settings a technique takes.
    static const RecordSchema<R> s("MaskingTransformRow", KeyStyle::snake_case,
                                   {{"transform_id", &R::transform_id},
                                    {"name", &R::name},
                                    {"technique", &R::technique},
                                    {"config_json", &R::config_json},
                                    {"pipeline_id", &R::pipeline_id},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<AclGrantRow>& AclGrantRow::schema() {
    using R = AclGrantRow;
    // scope and scope_id belong together: scope_id alone doesn't tell what kind of thing it names.
    static const RecordSchema<R> s("AclGrantRow", KeyStyle::snake_case,
                                   {{"grant_id", &R::grant_id},
                                    {"scope", &R::scope},
                                    {"scope_id", &R::scope_id},
                                    {"principal", &R::principal},
                                    {"level", &R::level},
                                    {"created_at", &R::created_at}});
    return s;
}

}  // namespace varnoth::memory
