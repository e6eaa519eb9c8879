/*
 * Supplies the key tables for pipeline runs and the records that hang on them. Log lines, quality
 * reports and alerts refer to a run through run_id, and reports and alerts also name a rule
 * through rule_id. Each table is created on the first call to its schema method and reused
 * afterwards, so it must not depend on anything that changes at run time.
 */
#include "zolan_desktop/memory/rows/pipeline_run_rows.hpp"

namespace varnoth::memory {

const RecordSchema<PipelineRunRow>& PipelineRunRow::schema() {
    using R = PipelineRunRow;
    // The four optional members cover the quarantine partition, the run target, the external job
    // and its last poll, so a run that has none of these is still a complete record.
    static const RecordSchema<R> s("PipelineRunRow", KeyStyle::snake_case,
                                   {{"run_id", &R::run_id},
                                    {"pipeline_id", &R::pipeline_id},
                                    {"mode", &R::mode},
                                    {"status", &R::status},
                                    {"summary_json", &R::summary_json},
                                    {"quarantine_partition", &R::quarantine_partition},
                                    {"created_at", &R::created_at},
                                    {"run_target_id", &R::run_target_id},
                                    {"external_job_id", &R::external_job_id},
                                    {"last_polled_at", &R::last_polled_at}});
    return s;
}

const RecordSchema<PipelineRunLogRow>& PipelineRunLogRow::schema() {
    using R = PipelineRunLogRow;
    // These keys match the RETURNING list of kAppendPipelineRunLogSql name for name, so a field
    // added here has to be added there as well. That statement gives the first line of a run seq
    // 1, because MAX over no rows is NULL and becomes 0 before the 1 is added; after a highest seq
    // of 7 the next line gets 8.
    static const RecordSchema<R> s("PipelineRunLogRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"run_id", &R::run_id},
                                    {"seq", &R::seq},
                                    {"level", &R::level},
                                    {"message", &R::message},
                                    {"detail_json", &R::detail_json},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<DqRunReportRow>& DqRunReportRow::schema() {
    using R = DqRunReportRow;
    // passed is an integer member and not a bool, so the result of a rule is held as a number.
    static const RecordSchema<R> s("DqRunReportRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"run_id", &R::run_id},
                                    {"rule_id", &R::rule_id},
                                    {"passed", &R::passed},
                                    {"details_json", &R::details_json},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<AnomalyRuleRow>& AnomalyRuleRow::schema() {
    using R = AnomalyRuleRow;
    // threshold_value is the only number among text fields; metric and condition are carried as
    // text and not interpreted here.
    static const RecordSchema<R> s("AnomalyRuleRow", KeyStyle::snake_case,
                                   {{"rule_id", &R::rule_id},
                                    {"target_pipeline_id", &R::target_pipeline_id},
                                    {"metric", &R::metric},
                                    {"condition", &R::condition},
                                    {"threshold_value", &R::threshold_value},
                                    {"severity", &R::severity},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<AnomalyAlertRow>& AnomalyAlertRow::schema() {
    using R = AnomalyAlertRow;
    // An alert has no severity or metric of its own; those are found through rule_id in the
    // anomaly rule.
    static const RecordSchema<R> s("AnomalyAlertRow", KeyStyle::snake_case,
                                   {{"alert_id", &R::alert_id},
                                    {"rule_id", &R::rule_id},
                                    {"run_id", &R::run_id},
                                    {"message", &R::message},
                                    {"created_at", &R::created_at}});
    return s;
}

}  // namespace varnoth::memory
