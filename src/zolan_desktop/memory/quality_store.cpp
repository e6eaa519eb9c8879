/*
 * Keeps the records behind data quality checks: the single data profile, PII tags of columns,
 * schema snapshots, and monitors with their alerts. Most writers insert or update on a key and
 * then select the row again on the same connection, so the caller gets what the database holds,
 * including columns it filled in itself. No function here opens a transaction, so each statement
 * takes effect on its own and those before a failure stay written. Recording a fired alert also
 * stamps its monitor, which ties those two tables together.
 */
#include "memory/quality_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::memory {

// Payload and signature are replaced in one statement, so a reader never sees a new profile beside
// the signature of an old one. The fixed id 1 keeps the table at a single row.
void store_data_profile(const KnowledgeBase& kb, const std::string& payload, const std::string& signature) {
    enforce_metadata_payload_size("data_profile.payload", payload);
    auto conn = kb.acquire();
    conn->execute("INSERT INTO data_profile (id, payload, schema_signature) VALUES (1, ?1, ?2)\n"
                  "             ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, "
                  "schema_signature = excluded.schema_signature, updated_at = CURRENT_TIMESTAMP",
                  {payload, signature});
}

std::optional<std::string> get_stored_data_profile(const KnowledgeBase& kb) {
    // The temporary connection lives until the end of the full expression, so the text has been
    // read before it goes back.
    return kb.acquire()->query_text("SELECT payload FROM data_profile WHERE id = 1");
}

}  // namespace varnoth::memory

namespace varnoth::memory {

// A tag is identified by profile, table and column, not by tag_id. Tagging the same column again
// changes its class, signals and confidence, while the row keeps its first tag_id and the one
// passed in goes unused.
PiiColumnTag upsert_pii_tag(const KnowledgeBase& kb, const std::string& tag_id, const std::string& profile_key,
                            const PiiColumnTag& tag) {
    auto conn = kb.acquire();
    conn->execute(
        "INSERT INTO pii_column_tags (tag_id, profile_key, table_name, column_name, pii_class, signals, confidence) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(profile_key, table_name, column_name) DO UPDATE SET pii_class = excluded.pii_class, "
        "signals = excluded.signals, confidence = excluded.confidence, "
        "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now')",
        {tag_id, profile_key, tag.table_name, tag.column_name, tag.pii_class, tag.signals, tag.confidence});
    // Selected by the column key because tag_id may not be the stored one, as after an update.
    auto rows = conn->query(
        "SELECT * FROM pii_column_tags WHERE profile_key = ?1 AND table_name = ?2 AND column_name = ?3",
        {profile_key, tag.table_name, tag.column_name});
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<PiiColumnTag>(rows);
}

// Without a profile key the tags of all profiles are listed, grouped by profile. An empty string
// is still a key and matches only rows that hold an empty one.
std::vector<PiiColumnTag> list_pii_tags(const KnowledgeBase& kb, const std::optional<std::string>& profile_key) {
    auto conn = kb.acquire();
    if (profile_key) {
        auto rows = conn->query("SELECT * FROM pii_column_tags WHERE profile_key=?1 ORDER BY table_name, column_name",
                                {*profile_key});
        return read_records<PiiColumnTag>(rows);
    }
    auto rows = conn->query("SELECT * FROM pii_column_tags ORDER BY profile_key, table_name, column_name");
    return read_records<PiiColumnTag>(rows);
}

void delete_pii_tag(const KnowledgeBase& kb, const std::string& profile_key, const std::string& table_name,
                    const std::string& column_name) {
    auto conn = kb.acquire();
    // All three parts of the key are required, so the same column tagged under another profile
    // keeps its tag. No match is not an error.
    conn->execute("DELETE FROM pii_column_tags WHERE profile_key=?1 AND table_name=?2 AND column_name=?3",
                  {profile_key, table_name, column_name});
}

}  // namespace varnoth::memory

namespace varnoth::memory {

// Inserts first and prunes afterwards: with five snapshots stored for the profile, the new one
// makes six and the oldest goes. Other profiles are not touched, because both the delete and its
// subquery are bound to this profile_key.
SchemaSnapshotRow save_schema_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id,
                                       const std::string& profile_key, const std::string& schema_json,
                                       std::int64_t table_count) {
    auto conn = kb.acquire();
    conn->execute("INSERT INTO schema_snapshots (snapshot_id, profile_key, schema_json, table_count) "
                  "VALUES (?1, ?2, ?3, ?4)",
                  {snapshot_id, profile_key, schema_json, table_count});
    // Snapshots of one second tie on created_at; rowid keeps the new row among the five kept.
    conn->execute("DELETE FROM schema_snapshots WHERE profile_key = ?1 AND snapshot_id NOT IN ("
                  "SELECT snapshot_id FROM schema_snapshots WHERE profile_key = ?1 "
                  "ORDER BY created_at DESC, rowid DESC LIMIT 5)",
                  {profile_key});
    auto rows = conn->query("SELECT snapshot_id, profile_key, schema_json, table_count, created_at "
                            "FROM schema_snapshots WHERE snapshot_id = ?1",
                            {snapshot_id});
    // The prune has already run, so this also confirms that the new snapshot survived it.
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<SchemaSnapshotRow>(rows);
}

std::optional<SchemaSnapshotRow> get_latest_schema_snapshot(const KnowledgeBase& kb, const std::string& profile_key) {
    auto conn = kb.acquire();
    // Uses the same order as the prune in save_schema_snapshot, so the row returned is the first
    // of those it keeps. The two orders must change together.
    auto rows = conn->query("SELECT snapshot_id, profile_key, schema_json, table_count, created_at "
                            "FROM schema_snapshots WHERE profile_key = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 1",
                            {profile_key});
    if (!rows.next()) return std::nullopt;
    return read_record<SchemaSnapshotRow>(rows);
}

}  // namespace varnoth::memory

namespace varnoth::memory {

MonitorSpecRow upsert_monitor_spec(const KnowledgeBase& kb, const MonitorSpecInput& in) {
    auto conn = kb.acquire();
    // last_fired_at is not among the columns written, so editing a monitor does not erase when it
    // last fired. Every other setting is overwritten, so the input must be complete and not just
    // the changed fields.
    conn->execute("INSERT INTO monitor_specs (monitor_id, name, dataset_id, query_sql, condition, threshold, "
                  "window_hours, enabled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                  "ON CONFLICT(monitor_id) DO UPDATE SET name = excluded.name, dataset_id = excluded.dataset_id, "
                  "query_sql = excluded.query_sql, condition = excluded.condition, threshold = excluded.threshold, "
                  "window_hours = excluded.window_hours, enabled = excluded.enabled, "
                  "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now')",
                  {in.monitor_id, in.name, in.dataset_id, in.query_sql, in.condition, in.threshold, in.window_hours,
                   std::int64_t{in.enabled ? 1 : 0}});
    auto rows = conn->query("SELECT * FROM monitor_specs WHERE monitor_id = ?1", {in.monitor_id});
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<MonitorSpecRow>(rows);
}

// Most recently changed first. As toggle_monitor also sets updated_at, switching a monitor on or
// off moves it to the top.
std::vector<MonitorSpecRow> list_monitor_specs(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id) {
    auto conn = kb.acquire();
    if (dataset_id) {
        auto rows = conn->query("SELECT * FROM monitor_specs WHERE dataset_id = ?1 ORDER BY updated_at DESC", {*dataset_id});
        return read_records<MonitorSpecRow>(rows);
    }
    auto rows = conn->query("SELECT * FROM monitor_specs ORDER BY updated_at DESC");
    return read_records<MonitorSpecRow>(rows);
}

// Sets the state it is given rather than flipping the stored one, so repeating a call leaves the
// monitor in the same state. An unknown id changes nothing.
void toggle_monitor(const KnowledgeBase& kb, const std::string& monitor_id, bool enabled) {
    kb.acquire()->execute(
        "UPDATE monitor_specs SET enabled=?1, updated_at=strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE monitor_id=?2",
        {std::int64_t{enabled ? 1 : 0}, monitor_id});
}

void delete_monitor_spec(const KnowledgeBase& kb, const std::string& monitor_id) {
    kb.acquire()->execute("DELETE FROM monitor_specs WHERE monitor_id = ?1", {monitor_id});
}

// The limit goes to SQLite unchanged: 0 returns no rows and a negative value means no limit.
std::vector<AlertEventRow> list_alert_events(const KnowledgeBase& kb, const std::optional<std::string>& monitor_id,
                                             std::int64_t limit, bool include_acknowledged) {
    auto conn = kb.acquire();
    // Begins with AND because it follows the monitor condition. The query over all monitors has no
    // condition yet, so it adds its own WHERE.
    const std::string filter = include_acknowledged ? "" : " AND acknowledged=0";
    if (monitor_id) {
        auto rows = conn->query("SELECT * FROM alert_events WHERE monitor_id=?1" + filter +
                                    " ORDER BY fired_at DESC LIMIT ?2",
                                {*monitor_id, limit});
        return read_records<AlertEventRow>(rows);
    }
    auto rows = conn->query(std::string("SELECT * FROM alert_events") +
                                (include_acknowledged ? "" : " WHERE acknowledged=0") + " ORDER BY fired_at DESC LIMIT ?1",
                            {limit});
    return read_records<AlertEventRow>(rows);
}

void acknowledge_alert(const KnowledgeBase& kb, const std::string& alert_id) {
    // The alert stays in the table and is only left out of listings that exclude acknowledged
    // ones.
    kb.acquire()->execute("UPDATE alert_events SET acknowledged=1 WHERE alert_id=?1", {alert_id});
}

// Stores the evaluation whether or not it fired. The alert_id in the returned row may differ from
// the one passed in, so callers should go on with the returned one.
AlertEventRow record_alert_event(const KnowledgeBase& kb, const std::string& alert_id, const std::string& monitor_id,
                                 std::optional<double> value, const std::optional<std::string>& message,
                                 bool fired) {
    auto conn = kb.acquire();
    std::string id = alert_id;
    // Zero changed rows means the insert was ignored because the id is taken, and the next suffix
    // is tried. If "a1" and "a1_2" exist, the row is stored as "a1_3". The suffix is added to
    // alert_id and not to the last attempt, so suffixes do not pile up.
    for (int n = 2; conn->execute("INSERT OR IGNORE INTO alert_events (alert_id, monitor_id, value, message) "
                                  "VALUES (?1, ?2, ?3, ?4)",
                                  {id, monitor_id, value, message}) == 0;
         ++n)
        id = alert_id + "_" + std::to_string(n);
    // Only last_fired_at changes. updated_at is left alone, so a firing monitor does not move up
    // in list_monitor_specs.
    if (fired)
        conn->execute("UPDATE monitor_specs SET last_fired_at=strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE monitor_id=?1",
                      {monitor_id});
    // Uses id, which may carry a suffix; alert_id would find the earlier alert instead.
    auto rows = conn->query("SELECT * FROM alert_events WHERE alert_id = ?1", {id});
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<AlertEventRow>(rows);
}

}  // namespace varnoth::memory
