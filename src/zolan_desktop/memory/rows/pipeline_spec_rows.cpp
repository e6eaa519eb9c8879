/*
 * Provides the key tables for pipeline specs, quality rules, SCD templates and schema-change
 * requests. The bodies of these records travel as JSON text in plain string members, beside the
 * few fields that are kept separately. Each table is built once, on the first call, and shared by
 * reference from then on, so the schema methods are cheap to call repeatedly.
 */
#include "zolan_desktop/memory/rows/pipeline_spec_rows.hpp"

namespace varnoth::memory {

const RecordSchema<PipelineSpecRow>& PipelineSpecRow::schema() {
    using R = PipelineSpecRow;
    // Because specs are also read back from a workspace-sync snapshot, these keys act as a stored
    // format: renaming one would stop it matching snapshots already written. owner and
    // run_target_id may be absent.
    static const RecordSchema<R> s("PipelineSpecRow", KeyStyle::snake_case,
                                   {{"pipeline_id", &R::pipeline_id},
                                    {"name", &R::name},
                                    {"spec_json", &R::spec_json},
                                    {"owner", &R::owner},
                                    {"updated_at", &R::updated_at},
                                    {"run_target_id", &R::run_target_id}});
    return s;
}

const RecordSchema<DqRuleRow>& DqRuleRow::schema() {
    using R = DqRuleRow;
    // The snapshot concern of the pipeline specs applies to these keys too. All five members are
    // plain strings, so a rule cannot represent a missing severity.
    static const RecordSchema<R> s("DqRuleRow", KeyStyle::snake_case,
                                   {{"rule_id", &R::rule_id},
                                    {"name", &R::name},
                                    {"rule_json", &R::rule_json},
                                    {"severity", &R::severity},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<ScdTemplateRow>& ScdTemplateRow::schema() {
    using R = ScdTemplateRow;
    static const RecordSchema<R> s("ScdTemplateRow", KeyStyle::snake_case,
                                   {{"template_id", &R::template_id},
                                    {"name", &R::name},
                                    {"template_json", &R::template_json},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<SchemaChangeRequestRow>& SchemaChangeRequestRow::schema() {
    using R = SchemaChangeRequestRow;
    // resolved_at and resolved_by are the only members that can be absent, and they are two
    // separate optionals, so code that resolves a request has to set both. The diff summary and
    // the blockers are plain strings; having no blockers must therefore be expressed in the text
    // itself.
    static const RecordSchema<R> s("SchemaChangeRequestRow", KeyStyle::snake_case,
                                   {{"request_id", &R::request_id},
                                    {"pipeline_id", &R::pipeline_id},
                                    {"step_id", &R::step_id},
                                    {"table_format", &R::table_format},
                                    {"status", &R::status},
                                    {"proposal_json", &R::proposal_json},
                                    {"diff_summary_json", &R::diff_summary_json},
                                    {"classification", &R::classification},
                                    {"blockers_json", &R::blockers_json},
                                    {"created_at", &R::created_at},
                                    {"resolved_at", &R::resolved_at},
                                    {"resolved_by", &R::resolved_by}});
    return s;
}

}  // namespace varnoth::memory
