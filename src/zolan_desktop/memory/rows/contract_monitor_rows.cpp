/*
 * Gives each record of the contract and monitoring group a table that pairs field names with
 * pointers to members. The tables are function-local statics: the first call to a schema() builds
 * its table, later calls return a reference to the same object, and C++ lets only one thread do
 * the building. The functions don't depend on each other, so they can be called in any order.
 * Records refer to one another only through id text, such as an alert's monitor_id.
 */
#include "zolan_desktop/memory/rows/contract_monitor_rows.hpp"

namespace varnoth::memory {

const RecordSchema<SchemaSnapshotRow>& SchemaSnapshotRow::schema() {
    using R = SchemaSnapshotRow;
    // Kept inside the function so that the table exists whenever a caller asks for it; at
    // namespace scope, an initialiser in another source file could run first and see an unbuilt
    // object.
    static const RecordSchema<R> s("SchemaSnapshotRow", KeyStyle::snake_case,
                                   {{"snapshot_id", &R::snapshot_id},
                                    {"profile_key", &R::profile_key},
                                    {"schema_json", &R::schema_json},
                                    {"table_count", &R::table_count},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<DataContractRow>& DataContractRow::schema() {
    using R = DataContractRow;
    // A member added to the struct compiles without an entry here, so a new field needs both
    // edits. The list mixes plain strings, optional strings and one optional integer,
    // freshness_sla_minutes; the member pointer carries the type.
    static const RecordSchema<R> s("DataContractRow", KeyStyle::snake_case,
                                   {{"contract_id", &R::contract_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"name", &R::name},
                                    {"owner", &R::owner},
                                    {"column_expectations_json", &R::column_expectations_json},
                                    {"quality_thresholds_json", &R::quality_thresholds_json},
                                    {"freshness_sla_minutes", &R::freshness_sla_minutes},
                                    {"status", &R::status},
                                    {"last_check_result", &R::last_check_result},
                                    {"last_checked_at", &R::last_checked_at},
                                    {"last_violations_json", &R::last_violations_json},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<SemanticContractRow>& SemanticContractRow::schema() {
    using R = SemanticContractRow;
    // The identifier is called id here but contract_id in the data contract and the binding, so
    // code that matches records up can't assume one name.
    static const RecordSchema<R> s("SemanticContractRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"dataset_id", &R::dataset_id},
                                    {"version", &R::version},
                                    {"status", &R::status},
                                    {"name", &R::name},
                                    {"odcs_json", &R::odcs_json},
                                    {"created_by", &R::created_by},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<SemanticContractBindingRow>& SemanticContractBindingRow::schema() {
    using R = SemanticContractBindingRow;
    // There is no separate id and no update time: a binding is described by its two ids and the
    // time it was bound.
    static const RecordSchema<R> s("SemanticContractBindingRow", KeyStyle::snake_case,
                                   {{"contract_id", &R::contract_id},
                                    {"rule_id", &R::rule_id},
                                    {"bound_at", &R::bound_at}});
    return s;
}

const RecordSchema<DqRuleSuggestionRow>& DqRuleSuggestionRow::schema() {
    using R = DqRuleSuggestionRow;
    // accepted_rule_id is optional while status is plain text, so acceptance can show in two
    // fields, and the record itself doesn't keep them in step.
    static const RecordSchema<R> s("DqRuleSuggestionRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"dataset_id", &R::dataset_id},
                                    {"table_name", &R::table_name},
                                    {"column_name", &R::column_name},
                                    {"expectation", &R::expectation},
                                    {"draft_json", &R::draft_json},
                                    {"confidence", &R::confidence},
                                    {"rationale", &R::rationale},
                                    {"status", &R::status},
                                    {"accepted_rule_id", &R::accepted_rule_id},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<MonitorSpecRow>& MonitorSpecRow::schema() {
    using R = MonitorSpecRow;
    // enabled is listed as an integer because record schemas have no boolean fields; threshold is
    // the one floating-point entry.
    static const RecordSchema<R> s("MonitorSpecRow", KeyStyle::snake_case,
                                   {{"monitor_id", &R::monitor_id},
                                    {"name", &R::name},
                                    {"dataset_id", &R::dataset_id},
                                    {"query_sql", &R::query_sql},
                                    {"condition", &R::condition},
                                    {"threshold", &R::threshold},
                                    {"window_hours", &R::window_hours},
                                    {"enabled", &R::enabled},
                                    {"last_fired_at", &R::last_fired_at},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<AlertEventRow>& AlertEventRow::schema() {
    using R = AlertEventRow;
    // value is an optional double, the one field of that type in this group, so an alert with no
    // measured value stays distinct from one that measured 0.0.
    static const RecordSchema<R> s("AlertEventRow", KeyStyle::snake_case,
                                   {{"alert_id", &R::alert_id},
                                    {"monitor_id", &R::monitor_id},
                                    {"fired_at", &R::fired_at},
                                    {"value", &R::value},
                                    {"message", &R::message},
                                    {"acknowledged", &R::acknowledged}});
    return s;
}

const RecordSchema<PiiColumnTag>& PiiColumnTag::schema() {
    using R = PiiColumnTag;
    // The string is the field name and the pointer picks the member, so renaming the member leaves
    // the key alone, while editing the string changes the key that readers see.
    static const RecordSchema<R> s("PiiColumnTag", KeyStyle::snake_case,
                                   {{"tag_id", &R::tag_id},
                                    {"profile_key", &R::profile_key},
                                    {"table_name", &R::table_name},
                                    {"column_name", &R::column_name},
                                    {"pii_class", &R::pii_class},
                                    {"signals", &R::signals},
                                    {"confidence", &R::confidence},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

}  // namespace varnoth::memory
