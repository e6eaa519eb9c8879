/*
 * Maps the dashboard, query and notebook records to snake_case field names, one table for each
 * record type. A schema() call returns a const reference to a table that is built the first time,
 * so callers can hold on to the reference. Records point to each other by id alone: a saved
 * question may name a collection, and a collection may name a parent. The widget cache has two
 * records, one for the stored entry and one for the answer to a look-up.
 */
#include "zolan_desktop/memory/rows/dashboard_rows.hpp"

namespace varnoth::memory {

const RecordSchema<SavedDashboard>& SavedDashboard::schema() {
    using R = SavedDashboard;
    // id points at an optional integer, so this record can be described before it has an id; the
    // other integer ids in this group are plain and start at 0.
    static const RecordSchema<R> s("SavedDashboard", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"name", &R::name},
                                    {"description", &R::description},
                                    {"configuration", &R::configuration},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<DashboardCollectionRow>& DashboardCollectionRow::schema() {
    using R = DashboardCollectionRow;
    // An absent parent_id marks a collection without a parent; the record itself doesn't rule out
    // a loop of parents.
    static const RecordSchema<R> s("DashboardCollectionRow", KeyStyle::snake_case,
                                   {{"collection_id", &R::collection_id},
                                    {"name", &R::name},
                                    {"description", &R::description},
                                    {"parent_id", &R::parent_id},
                                    {"created_at", &R::created_at}});
    return s;
}

const RecordSchema<SavedQuestionRow>& SavedQuestionRow::schema() {
    using R = SavedQuestionRow;
    // dataset_id, collection_id and owner can each be absent, so a question may stand outside any
    // collection; sql_text and question_spec_json are plain strings and hold at least empty text.
    static const RecordSchema<R> s("SavedQuestionRow", KeyStyle::snake_case,
                                   {{"question_id", &R::question_id},
                                    {"title", &R::title},
                                    {"dataset_id", &R::dataset_id},
                                    {"collection_id", &R::collection_id},
                                    {"sql_text", &R::sql_text},
                                    {"question_spec_json", &R::question_spec_json},
                                    {"owner", &R::owner},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<LogicalViewRow>& LogicalViewRow::schema() {
    using R = LogicalViewRow;
    static const RecordSchema<R> s("LogicalViewRow", KeyStyle::snake_case,
                                   {{"view_id", &R::view_id},
                                    {"name", &R::name},
                                    {"dataset_id", &R::dataset_id},
                                    {"sql_definition", &R::sql_definition},
                                    {"description", &R::description},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<SqlLabSavedQueryRow>& SqlLabSavedQueryRow::schema() {
    using R = SqlLabSavedQueryRow;
    // Times are integers here, with the unit in the key: 1500 in created_at_ms is one and a half
    // seconds. The other records with times in this group hold text, so the two kinds can't be
    // compared directly.
    static const RecordSchema<R> s("SqlLabSavedQueryRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"name", &R::name},
                                    {"tags_json", &R::tags_json},
                                    {"sql_text", &R::sql_text},
                                    {"created_at_ms", &R::created_at_ms},
                                    {"updated_at_ms", &R::updated_at_ms}});
    return s;
}

const RecordSchema<DashboardWidgetCacheRow>& DashboardWidgetCacheRow::schema() {
    using R = DashboardWidgetCacheRow;
    // The entry carries sql_hash and schema_signature beside widget_id, so a changed query or
    // schema can be told from the one the result was made for.
    static const RecordSchema<R> s("DashboardWidgetCacheRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"widget_id", &R::widget_id},
                                    {"sql_hash", &R::sql_hash},
                                    {"schema_signature", &R::schema_signature},
                                    {"result_json", &R::result_json},
                                    {"ttl_seconds", &R::ttl_seconds},
                                    {"hit_count", &R::hit_count}});
    return s;
}

const RecordSchema<DashboardWidgetCacheHit>& DashboardWidgetCacheHit::schema() {
    using R = DashboardWidgetCacheHit;
    // These are the stored entry's fields without its id. The lists are separate, so a field added
    // to the entry reaches a hit only if it is added here and to the hit's struct too.
    static const RecordSchema<R> s("DashboardWidgetCacheHit", KeyStyle::snake_case,
                                   {{"widget_id", &R::widget_id},
                                    {"sql_hash", &R::sql_hash},
                                    {"schema_signature", &R::schema_signature},
                                    {"result_json", &R::result_json},
                                    {"ttl_seconds", &R::ttl_seconds},
                                    {"hit_count", &R::hit_count}});
    return s;
}

const RecordSchema<ByocNotebookRow>& ByocNotebookRow::schema() {
    using R = ByocNotebookRow;
    // The cells are one text field, cells_json, not records of their own.
    static const RecordSchema<R> s("ByocNotebookRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"name", &R::name},
                                    {"description", &R::description},
                                    {"cells_json", &R::cells_json},
                                    {"workspace_id", &R::workspace_id},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

}  // namespace varnoth::memory
