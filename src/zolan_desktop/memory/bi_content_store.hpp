// What analysts keep: saved dashboards, the widget result cache, SQL workbench queries, saved
// questions, their collections and logical views. Every text is stored as received; the
// callers choose the ids of questions, collections and views.
#pragma once
#include "memory/rows/dashboard_rows.hpp"
#include "memory/rows/query_job_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// ---- Dashboards: every save inserts; there is no update path.

// The configuration is bounded by the metadata payload limit. Returns the new id.
std::int64_t save_dashboard(const KnowledgeBase& kb, const std::string& name,
                            const std::optional<std::string>& description, const std::string& configuration,
                            const std::string& owner);
// Newest first, no limit.
std::vector<SavedDashboard> get_all_dashboards(const KnowledgeBase& kb);
std::optional<SavedDashboard> get_dashboard_by_id(const KnowledgeBase& kb, std::int64_t id);
void delete_dashboard(const KnowledgeBase& kb, std::int64_t id);

// ---- Widget result cache, keyed exactly by (widget, SQL hash, schema signature).

// A fresh entry counts the hit and comes back with the count after it; an expired one stays
// stored but is a miss.
std::optional<DashboardWidgetCacheHit> get_dashboard_widget_result_cache(const KnowledgeBase& kb,
                                                                         const std::string& widget_id,
                                                                         const std::string& sql_hash,
                                                                         const std::string& schema_signature);
// Restarts the entry's lifetime and keeps its hit count. The lifetime is clamped to 60 s..7 days.
void upsert_dashboard_widget_result_cache(const KnowledgeBase& kb, const std::string& widget_id,
                                          const std::string& sql_hash, const std::string& schema_signature,
                                          const std::string& result_json, std::optional<std::int64_t> ttl_seconds);
// One signature's entries, or every entry when no signature is given.
void clear_dashboard_widget_result_cache(const KnowledgeBase& kb, const std::optional<std::string>& schema_signature);

// ---- SQL workbench queries and the query-job audit list

// Updates when `id` is positive (failing "Saved query id {} not found" when absent), else inserts.
std::int64_t sql_lab_save_query(const KnowledgeBase& kb, std::optional<std::int64_t> id, const std::string& name,
                                const std::string& tags_json, const std::string& sql_text, std::int64_t now_ms);
// Most recently updated first; the limit is clamped to 1..500.
std::vector<SqlLabSavedQueryRow> sql_lab_list_saved_queries(const KnowledgeBase& kb, std::int64_t limit);
std::optional<SqlLabSavedQueryRow> sql_lab_get_saved_query(const KnowledgeBase& kb, std::int64_t id);
void sql_lab_delete_saved_query(const KnowledgeBase& kb, std::int64_t id);
// Newest job first; the limit is clamped to 1..1000.
std::vector<QueryJobAuditRow> list_query_job_audit(const KnowledgeBase& kb, std::int64_t limit);

// ---- Saved questions. List limits go to SQL unchanged: 0 is none, a negative value is all.

struct SavedQuestionInput {
    std::string question_id;
    std::string title;
    std::optional<std::string> dataset_id;
    std::optional<std::string> collection_id;
    std::string sql_text;
    std::string question_spec_json;
    std::optional<std::string> owner;
};

// Absent optionals clear what an earlier upsert stored.
SavedQuestionRow upsert_saved_question(const KnowledgeBase& kb, const SavedQuestionInput& input);
std::vector<SavedQuestionRow> list_saved_questions(const KnowledgeBase& kb,
                                                   const std::optional<std::string>& collection_id,
                                                   std::int64_t limit);
std::optional<SavedQuestionRow> get_saved_question(const KnowledgeBase& kb, const std::string& question_id);
void delete_saved_question(const KnowledgeBase& kb, const std::string& question_id);

// ---- Collections: a flat list, oldest first; parents are plain ids and deletes never cascade.

DashboardCollectionRow upsert_dashboard_collection(const KnowledgeBase& kb, const std::string& collection_id,
                                                   const std::string& name,
                                                   const std::optional<std::string>& description,
                                                   const std::optional<std::string>& parent_id);
std::vector<DashboardCollectionRow> list_dashboard_collections(const KnowledgeBase& kb);
void delete_dashboard_collection(const KnowledgeBase& kb, const std::string& collection_id);

// ---- Logical views (listed by list_logical_views in query_job_store.hpp)

struct LogicalViewInput {
    std::string view_id;
    std::string name;
    std::optional<std::string> dataset_id;
    std::string sql_definition;
    std::optional<std::string> description;
};

// A name held by another view fails on the table's uniqueness and changes nothing.
LogicalViewRow upsert_logical_view(const KnowledgeBase& kb, const LogicalViewInput& input);
void delete_logical_view(const KnowledgeBase& kb, const std::string& view_id);

}  // namespace memory
}  // namespace varnoth
