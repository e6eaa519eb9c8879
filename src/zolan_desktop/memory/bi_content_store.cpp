/*
 * Free functions that run parameterised SQLite statements for saved dashboards, cached widget
 * results, workbench queries, the query-job audit list, saved questions, collections and logical
 * views. A call takes a connection from the KnowledgeBase, binds its arguments by number and turns
 * result rows into records with the read helpers; nothing is kept in memory between calls.
 * Questions, collections and views are upserted under ids the caller picks and read back at once,
 * while dashboards and new workbench queries get their id from the database. The widget cache is
 * the only part whose rows expire: reading counts hits, and storing also sweeps out stale entries
 * inside one transaction.
 */
#include "memory/bi_content_store.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>
#include <string>

namespace varnoth::memory {
namespace {

// Spliced by the preprocessor, so each statement stays one literal.
#define DASHBOARD_COLUMNS "id, name, description, configuration, created_at"
// The column lists have no space at either end; the statements supply it in "SELECT " and " FROM
// ...", without which the words would run together. As macros they are not confined by the
// surrounding namespace.
#define SQL_LAB_COLUMNS "id, name, tags_json, sql_text, created_at_ms, updated_at_ms"
#define JOB_AUDIT_COLUMNS                                                                                  \
    "job_id, status, sql_preview, created_at_ms, started_at_ms, finished_at_ms, queue_wait_ms, execution_ms, " \
    "total_duration_ms, error, updated_at"
// Shared by the upsert's read-back, the list and the single lookup, so a column added here reaches
// all three reads; the INSERT in the upsert names its columns separately.
#define QUESTION_COLUMNS \
    "question_id, title, dataset_id, collection_id, sql_text, question_spec_json, owner, created_at, updated_at"
#define COLLECTION_COLUMNS "collection_id, name, description, parent_id, created_at"
#define VIEW_COLUMNS "view_id, name, dataset_id, sql_definition, description, created_at, updated_at"

}  // namespace

// ---- Dashboards

std::int64_t save_dashboard(const KnowledgeBase& kb, const std::string& name,
                            const std::optional<std::string>& description, const std::string& configuration,
                            const std::string& owner) {
    // Checked before a connection is taken, so a rejected configuration never reaches the INSERT.
    enforce_metadata_payload_size("dashboards.configuration", configuration);
    auto conn = kb.acquire();
    conn->execute("INSERT INTO dashboards (name, description, configuration, owner) VALUES (?1, ?2, ?3, ?4)",
                  {name, description, configuration, owner});
    // SQLite keeps the last rowid per connection, so this has to be asked of the connection that
    // ran the INSERT, before it inserts anything else.
    return conn->last_insert_rowid();
}

std::vector<SavedDashboard> get_all_dashboards(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " DASHBOARD_COLUMNS " FROM dashboards ORDER BY created_at DESC");
    return read_records<SavedDashboard>(rows);
}

std::optional<SavedDashboard> get_dashboard_by_id(const KnowledgeBase& kb, std::int64_t id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " DASHBOARD_COLUMNS " FROM dashboards WHERE id = ?1", {id});
    return read_first_record<SavedDashboard>(rows);
}

void delete_dashboard(const KnowledgeBase& kb, std::int64_t id) {
    // The count of deleted rows is ignored, so an id that does not exist is a silent no-op. The
    // acquired connection is a temporary that lives until the end of this statement.
    kb.acquire()->execute("DELETE FROM dashboards WHERE id = ?1", {id});
}

// ---- Widget result cache

std::optional<DashboardWidgetCacheHit> get_dashboard_widget_result_cache(const KnowledgeBase& kb,
                                                                         const std::string& widget_id,
                                                                         const std::string& sql_hash,
                                                                         const std::string& schema_signature) {
    auto conn = kb.acquire();
    // Freshness is worked out in SQL from created_at plus the row's own lifetime, in whole seconds
    // and UTC. The comparison is strict: an entry stored at 12:00:00 with a lifetime of 60 still
    // hits at 12:00:59 and misses at 12:01:00.
    auto rows = conn->query(
        "SELECT id, widget_id, sql_hash, schema_signature, result_json, ttl_seconds, hit_count "
        "FROM dashboard_widget_result_cache WHERE widget_id = ?1 AND sql_hash = ?2 AND schema_signature = ?3 "
        "AND datetime(created_at, '+' || ttl_seconds || ' seconds') > datetime('now') LIMIT 1",
        {widget_id, sql_hash, schema_signature});
    auto row = read_first_record<DashboardWidgetCacheRow>(rows);
    // An unknown key, a changed SQL hash or schema signature, and an expired entry all end here
    // alike, with no counter touched.
    if (!row) return std::nullopt;
    // Only the counter and updated_at move. created_at stays as it was, so frequent hits do not
    // prolong an entry's life.
    conn->execute("UPDATE dashboard_widget_result_cache SET hit_count = hit_count + 1, "
                  "updated_at = CURRENT_TIMESTAMP WHERE id = ?1",
                  {row->id});
    // The row was read before the UPDATE, so the count is raised by hand to match: a stored 4
    // becomes 5 in the table and 5 in the answer.
    return DashboardWidgetCacheHit{row->widget_id,   row->sql_hash,    row->schema_signature,
                                   row->result_json, row->ttl_seconds, row->hit_count + 1};
}

void upsert_dashboard_widget_result_cache(const KnowledgeBase& kb, const std::string& widget_id,
                                          const std::string& sql_hash, const std::string& schema_signature,
                                          const std::string& result_json, std::optional<std::int64_t> ttl_seconds) {
    // An absent lifetime means one hour. Given values are pulled into range rather than refused:
    // 10 becomes 60, and 1,000,000 becomes 604,800.
    const std::int64_t ttl = std::clamp<std::int64_t>(ttl_seconds.value_or(3600), 60, 604'800);
    auto conn = kb.acquire();
    // Groups the sweep and the store, so that both take effect together at the commit.
    Transaction tx(*conn);
    // Expired entries are never answered again, so each store drops them; the entry being stored
    // keeps its row and with it its hit count.
    conn->execute(
        "DELETE FROM dashboard_widget_result_cache WHERE datetime(created_at, '+' || ttl_seconds || ' seconds') <= "
        "datetime('now') AND NOT (widget_id = ?1 AND sql_hash = ?2 AND schema_signature = ?3)",
        {widget_id, sql_hash, schema_signature});
    // The conflict target needs a uniqueness rule on exactly these three columns. Resetting
    // created_at matters because both expiry tests count from it; without that, refreshing an
    // expired entry would leave it expired.
    conn->execute(
        "INSERT INTO dashboard_widget_result_cache (widget_id, sql_hash, schema_signature, result_json, ttl_seconds) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(widget_id, sql_hash, schema_signature) DO UPDATE SET "
        "result_json = excluded.result_json, ttl_seconds = excluded.ttl_seconds, "
        "created_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP",
        {widget_id, sql_hash, schema_signature, result_json, ttl});
    tx.commit();
}

void clear_dashboard_widget_result_cache(const KnowledgeBase& kb, const std::optional<std::string>& schema_signature) {
    auto conn = kb.acquire();
    // Presence decides, not content: a signature that is given but empty still limits the delete
    // to rows with that same empty signature.
    if (schema_signature)
        conn->execute("DELETE FROM dashboard_widget_result_cache WHERE schema_signature = ?1", {*schema_signature});
    else
        conn->execute("DELETE FROM dashboard_widget_result_cache");
}

// ---- SQL workbench queries and the query-job audit list

std::int64_t sql_lab_save_query(const KnowledgeBase& kb, std::optional<std::int64_t> id, const std::string& name,
                                const std::string& tags_json, const std::string& sql_text, std::int64_t now_ms) {
    auto conn = kb.acquire();
    // Zero and negative ids count as "no id yet", like an absent one; the value is then dropped
    // and the database assigns a new id.
    if (id && *id > 0) {
        // created_at_ms is left out of the SET list, so an edited query keeps its creation time.
        const auto changed = conn->execute("UPDATE sql_lab_saved_queries SET name = ?1, tags_json = ?2, sql_text = ?3, "
                                           "updated_at_ms = ?4 WHERE id = ?5",
                                           {name, tags_json, sql_text, now_ms, *id});
        // SQLite counts matched rows even when the new values equal the old ones, so zero means
        // the id is missing, not that nothing differed.
        if (changed == 0) throw Error("Saved query id " + std::to_string(*id) + " not found");
        return *id;
    }
    // Parameter 4 is used twice, which makes a new query's creation and update times identical.
    conn->execute("INSERT INTO sql_lab_saved_queries (name, tags_json, sql_text, created_at_ms, updated_at_ms) "
                  "VALUES (?1, ?2, ?3, ?4, ?4)",
                  {name, tags_json, sql_text, now_ms});
    return conn->last_insert_rowid();
}

std::vector<SqlLabSavedQueryRow> sql_lab_list_saved_queries(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // The clamp also keeps a negative limit from reaching SQLite, where it would mean no limit: -1
    // and 0 both give one row, 9999 gives 500.
    auto rows = conn->query("SELECT " SQL_LAB_COLUMNS " FROM sql_lab_saved_queries ORDER BY updated_at_ms DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 500)});
    return read_records<SqlLabSavedQueryRow>(rows);
}

std::optional<SqlLabSavedQueryRow> sql_lab_get_saved_query(const KnowledgeBase& kb, std::int64_t id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " SQL_LAB_COLUMNS " FROM sql_lab_saved_queries WHERE id = ?1", {id});
    return read_first_record<SqlLabSavedQueryRow>(rows);
}

void sql_lab_delete_saved_query(const KnowledgeBase& kb, std::int64_t id) {
    kb.acquire()->execute("DELETE FROM sql_lab_saved_queries WHERE id = ?1", {id});
}

std::vector<QueryJobAuditRow> list_query_job_audit(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " JOB_AUDIT_COLUMNS " FROM query_job_audit ORDER BY created_at_ms DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<QueryJobAuditRow>(rows);
}

// ---- Saved questions

SavedQuestionRow upsert_saved_question(const KnowledgeBase& kb, const SavedQuestionInput& in) {
    auto conn = kb.acquire();
    // On a conflict every column but question_id and created_at is overwritten, so callers must
    // pass the complete question and not just the changed fields.
    conn->execute(
        "INSERT INTO saved_questions (question_id, title, dataset_id, collection_id, sql_text, question_spec_json, "
        "owner) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(question_id) DO UPDATE SET title = excluded.title, "
        "dataset_id = excluded.dataset_id, collection_id = excluded.collection_id, sql_text = excluded.sql_text, "
        "question_spec_json = excluded.question_spec_json, owner = excluded.owner, updated_at = CURRENT_TIMESTAMP",
        {in.question_id, in.title, in.dataset_id, in.collection_id, in.sql_text, in.question_spec_json, in.owner});
    // Read back because the timestamps are set in the database and the input does not hold them.
    auto rows = conn->query("SELECT " QUESTION_COLUMNS " FROM saved_questions WHERE question_id = ?1", {in.question_id});
    return read_required_record<SavedQuestionRow>(rows);
}

std::vector<SavedQuestionRow> list_saved_questions(const KnowledgeBase& kb,
                                                   const std::optional<std::string>& collection_id,
                                                   std::int64_t limit) {
    auto conn = kb.acquire();
    // The two statements number the limit differently, as parameter 2 with the filter and 1
    // without. An equality test never matches NULL, so questions without a collection show up only
    // in the unfiltered list.
    auto rows = collection_id ? conn->query("SELECT " QUESTION_COLUMNS " FROM saved_questions WHERE collection_id = ?1 "
                                            "ORDER BY updated_at DESC LIMIT ?2",
                                            {*collection_id, limit})
                              : conn->query("SELECT " QUESTION_COLUMNS
                                            " FROM saved_questions ORDER BY updated_at DESC LIMIT ?1",
                                            {limit});
    return read_records<SavedQuestionRow>(rows);
}

std::optional<SavedQuestionRow> get_saved_question(const KnowledgeBase& kb, const std::string& question_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " QUESTION_COLUMNS " FROM saved_questions WHERE question_id = ?1", {question_id});
    return read_first_record<SavedQuestionRow>(rows);
}

void delete_saved_question(const KnowledgeBase& kb, const std::string& question_id) {
    kb.acquire()->execute("DELETE FROM saved_questions WHERE question_id = ?1", {question_id});
}

// ---- Collections

DashboardCollectionRow upsert_dashboard_collection(const KnowledgeBase& kb, const std::string& collection_id,
                                                   const std::string& name,
                                                   const std::optional<std::string>& description,
                                                   const std::optional<std::string>& parent_id) {
    auto conn = kb.acquire();
    // created_at is not updated, and the list sorts by it, so renaming or moving a collection does
    // not change its place there.
    conn->execute("INSERT INTO dashboard_collections (collection_id, name, description, parent_id) "
                  "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(collection_id) DO UPDATE SET name = excluded.name, "
                  "description = excluded.description, parent_id = excluded.parent_id",
                  {collection_id, name, description, parent_id});
    auto rows = conn->query(
        "SELECT " COLLECTION_COLUMNS " FROM dashboard_collections WHERE collection_id = ?1", {collection_id});
    return read_required_record<DashboardCollectionRow>(rows);
}

std::vector<DashboardCollectionRow> list_dashboard_collections(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " COLLECTION_COLUMNS " FROM dashboard_collections ORDER BY created_at ASC");
    return read_records<DashboardCollectionRow>(rows);
}

void delete_dashboard_collection(const KnowledgeBase& kb, const std::string& collection_id) {
    kb.acquire()->execute("DELETE FROM dashboard_collections WHERE collection_id = ?1", {collection_id});
}

// ---- Logical views

LogicalViewRow upsert_logical_view(const KnowledgeBase& kb, const LogicalViewInput& in) {
    auto conn = kb.acquire();
    // The conflict clause covers view_id alone; a clash on another unique column is not turned
    // into an update but fails the statement, before the read-back runs.
    conn->execute("INSERT INTO logical_views (view_id, name, dataset_id, sql_definition, description) "
                  "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(view_id) DO UPDATE SET name = excluded.name, "
                  "dataset_id = excluded.dataset_id, sql_definition = excluded.sql_definition, "
                  "description = excluded.description, updated_at = CURRENT_TIMESTAMP",
                  {in.view_id, in.name, in.dataset_id, in.sql_definition, in.description});
    auto rows = conn->query("SELECT " VIEW_COLUMNS " FROM logical_views WHERE view_id = ?1", {in.view_id});
    return read_required_record<LogicalViewRow>(rows);
}

void delete_logical_view(const KnowledgeBase& kb, const std::string& view_id) {
    kb.acquire()->execute("DELETE FROM logical_views WHERE view_id = ?1", {view_id});
}

}  // namespace varnoth::memory
