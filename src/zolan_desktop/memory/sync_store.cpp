/*
 * Reads and writes the local side of sync: the single origin row, the base document, conflicts,
 * the audit log, and the rows that a push or pull carries. Functions taking a Connection work on
 * the caller's connection and commit nothing themselves, so a caller can group several in one
 * transaction; the ones taking a KnowledgeBase acquire their own. Pushes and pulls leave their
 * times in the origin row, and changed_since_last_sync compares a row's updated_at with them, so
 * the stamp chosen for each write decides whether the row later counts as edited.
 */
#include "memory/sync_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/sync_stamps.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <utility>

namespace varnoth::memory {
namespace {

// Shared by the SELECTs that fill the same row type, so that they read the same columns.
#define ORIGIN_COLUMNS                                                                                        \
    "id, origin_kind, remote_url, branch, strategy, remote_version, last_push_at, last_pull_at, " \
    "last_applied_remote_version, remote_snapshot_json, updated_at"
#define CONFLICT_COLUMNS                                                                                       \
    "conflict_id, entity_type, entity_id, local_version, remote_version, local_payload_json, remote_payload_json, " \
    "resolution, resolved_at, created_at"

}  // namespace

std::optional<SyncRemoteOriginRow> get_sync_remote_origin(Connection& conn) {
    auto rows = conn.query("SELECT " ORIGIN_COLUMNS " FROM sync_remote_origin WHERE id = 1");
    return read_first_record<SyncRemoteOriginRow>(rows);
}

// The table holds one row, with id 1. Saving again replaces just the four settings and updated_at;
// the remote version, the push and pull times and the stored snapshot stay, even when the URL
// changes.
void upsert_sync_remote_origin(Connection& conn, const std::string& origin_kind, const std::string& remote_url,
                               const std::string& branch, const std::string& strategy) {
    conn.execute("INSERT INTO sync_remote_origin (id, origin_kind, remote_url, branch, strategy) "
                 "VALUES (1, ?1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE SET origin_kind = excluded.origin_kind, "
                 "remote_url = excluded.remote_url, branch = excluded.branch, strategy = excluded.strategy, "
                 "updated_at = CURRENT_TIMESTAMP",
                 {origin_kind, remote_url, branch, strategy});
}

// A push sets both version columns, since what was just sent is also what this side holds. Call it
// once the pushed rows have their final update times: with the clock at 10:00:04 and a pushed row
// stamped 10:00:05, last_push_at becomes 10:00:05 and that row does not count as changed. Without
// an origin row nothing is written.
void record_sync_push(Connection& conn, const std::string& snapshot_json, std::int64_t version) {
    conn.execute("UPDATE sync_remote_origin SET remote_version = ?2, last_applied_remote_version = ?2, "
                 "remote_snapshot_json = ?1, last_push_at = " VARNOTH_PUSHED_AT ", updated_at = CURRENT_TIMESTAMP "
                 "WHERE id = 1",
                 {snapshot_json, version});
}

// The pull time is recorded either way, but the applied version moves only when applied_all is
// true. With remote_version 7 and version 5 applied, false leaves 5 and true stores 7. Rows
// written with SyncStamp::now must be written before this call, so that their times are not past
// last_pull_at.
void record_sync_pull(Connection& conn, bool applied_all) {
    conn.execute("UPDATE sync_remote_origin SET last_pull_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP, "
                 "last_applied_remote_version = CASE WHEN ?1 THEN remote_version ELSE last_applied_remote_version END "
                 "WHERE id = 1",
                 {applied_all ? 1 : 0});
}

std::optional<std::string> get_sync_base_document(Connection& conn) {
    return conn.query_text("SELECT snapshot_json FROM sync_base_document WHERE id = 1");
}

// Keeps a single document, replaced as a whole together with its version. The version is bound
// first here, whereas record_sync_push binds the snapshot first.
void put_sync_base_document(Connection& conn, const std::string& snapshot_json, std::int64_t version) {
    conn.execute("INSERT INTO sync_base_document (id, remote_version, snapshot_json) VALUES (1, ?1, ?2) "
                 "ON CONFLICT(id) DO UPDATE SET remote_version = excluded.remote_version, "
                 "snapshot_json = excluded.snapshot_json, stored_at = CURRENT_TIMESTAMP",
                 {version, snapshot_json});
}

// Each type maps to a complete fixed statement, so entity_type is only compared and never becomes
// part of the SQL. An unlisted type throws instead of passing for a delete that was done; an id
// that matches no row is no error.
void delete_synced_row(Connection& conn, std::string_view entity_type, const std::string& id) {
    static constexpr std::pair<std::string_view, const char*> kDeletes[] = {
        {"dataset", "DELETE FROM catalog_datasets WHERE dataset_id = ?1"},
        {"asset", "DELETE FROM published_assets WHERE asset_id = ?1"},
        {"pipeline_spec", "DELETE FROM pipeline_specs WHERE pipeline_id = ?1"},
        {"dq_rule", "DELETE FROM dq_rules WHERE rule_id = ?1"},
    };
    for (const auto& [type, sql] : kDeletes)
        if (type == entity_type) {
            conn.execute(sql, {id});
            return;
        }
    throw Error("sync cannot delete a row of entity type '" + std::string(entity_type) + "'");
}

void delete_sync_base_document(Connection& conn) { conn.execute("DELETE FROM sync_base_document WHERE id = 1"); }

// Tells whether deleting the dataset would take other rows with it, so it has to be asked before
// delete_synced_row. If the query gives no value, value_or(1) answers yes, the answer that speaks
// against deleting.
bool dataset_holds_rows(Connection& conn, const std::string& dataset_id) {
    // published_assets, catalog_zone_promotions and ingest_registrations by their cascading
    // foreign keys, column_lineage_events by its delete trigger.
    return conn.query_int("SELECT EXISTS (SELECT 1 FROM published_assets WHERE dataset_id = ?1) "
                          "OR EXISTS (SELECT 1 FROM catalog_zone_promotions WHERE dataset_id = ?1) "
                          "OR EXISTS (SELECT 1 FROM ingest_registrations WHERE dataset_id = ?1) "
                          "OR EXISTS (SELECT 1 FROM column_lineage_events WHERE dataset_id = ?1) AS held",
                          {dataset_id})
               .value_or(1) != 0;
}

// The same question for a published asset, whose dependent rows are its catalog snapshots; here
// too a missing value counts as yes.
bool asset_holds_rows(Connection& conn, const std::string& asset_id) {
    return conn.query_int("SELECT EXISTS (SELECT 1 FROM catalog_snapshots WHERE asset_id = ?1) AS held", {asset_id})
               .value_or(1) != 0;
}

void write_sync_audit(Connection& conn, const std::string& action, const std::string& actor,
                      const std::string& summary_json) {
    conn.execute("INSERT INTO sync_audit_log (action, actor, summary_json) VALUES (?1, ?2, ?3)",
                 {action, actor, summary_json});
}

// Ordered by id rather than created_at, because entries written in the same second would tie on
// time. The limit is held between 1 and 1000.
std::vector<SyncAuditRow> list_sync_audit_log(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT id, action, actor, summary_json, created_at FROM sync_audit_log "
                            "ORDER BY id DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<SyncAuditRow>(rows);
}

// `resolution IS NOT NULL` is 0 for an open conflict and 1 for a resolved one, so ascending order
// puts the open ones first. Within each group the newest come first, with rowid settling equal
// times.
std::vector<SyncConflictRow> list_sync_conflicts(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // Open ones first: a renewed conflict keeps its first created_at, and resolved rows must not push
    // it past the limit, where no button reaches it.
    auto rows = conn->query("SELECT " CONFLICT_COLUMNS " FROM sync_conflicts "
                            "ORDER BY resolution IS NOT NULL, created_at DESC, rowid DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<SyncConflictRow>(rows);
}

std::optional<SyncConflictRow> get_sync_conflict(Connection& conn, const std::string& conflict_id) {
    auto rows = conn.query("SELECT " CONFLICT_COLUMNS " FROM sync_conflicts WHERE conflict_id = ?1", {conflict_id});
    return read_first_record<SyncConflictRow>(rows);
}

// Resolved conflicts of the same entity are ignored, so an entity whose conflicts are all settled
// gives an empty result. There is no ordering behind LIMIT 1: which row is returned is defined
// only while an entity has at most one open conflict.
std::optional<SyncConflictRow> open_sync_conflict_for(Connection& conn, const std::string& entity_type,
                                                      const std::string& entity_id) {
    auto rows = conn.query("SELECT " CONFLICT_COLUMNS " FROM sync_conflicts WHERE entity_type = ?1 "
                           "AND entity_id = ?2 AND resolution IS NULL LIMIT 1",
                           {entity_type, entity_id});
    return read_first_record<SyncConflictRow>(rows);
}

// The argument's resolution, resolved_at and created_at are not stored; those columns take the
// table's defaults.
void insert_sync_conflict(Connection& conn, const SyncConflictRow& c) {
    conn.execute("INSERT INTO sync_conflicts (conflict_id, entity_type, entity_id, local_version, "
                 "remote_version, local_payload_json, remote_payload_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 {c.conflict_id, c.entity_type, c.entity_id, c.local_version, c.remote_version, c.local_payload_json,
                  c.remote_payload_json});
}

// Brings an existing conflict up to date with newer versions and payloads. Its id, entity,
// created_at and resolution stay, so an open conflict remains open and keeps its age.
void refresh_sync_conflict(Connection& conn, const SyncConflictRow& c) {
    conn.execute("UPDATE sync_conflicts SET local_version = ?2, remote_version = ?3, local_payload_json = ?4, "
                 "remote_payload_json = ?5 WHERE conflict_id = ?1",
                 {c.conflict_id, c.local_version, c.remote_version, c.local_payload_json, c.remote_payload_json});
}

// A conflict is open exactly while its resolution is NULL, so this write is what closes it and
// takes it out of count_open_sync_conflicts. It does not check for an earlier resolution, which it
// would overwrite, and an unknown id changes nothing.
void stamp_sync_conflict(Connection& conn, const std::string& conflict_id, const std::string& resolution) {
    conn.execute("UPDATE sync_conflicts SET resolution = ?2, resolved_at = CURRENT_TIMESTAMP WHERE conflict_id = ?1",
                 {conflict_id, resolution});
}

std::int64_t count_open_sync_conflicts(Connection& conn) {
    return conn.query_int("SELECT COUNT(1) AS count FROM sync_conflicts WHERE resolution IS NULL").value_or(0);
}

// Unlike the listings with a limit, this and the three list_all functions below return the whole
// table, ordered by id, so that unchanged rows come out in the same order each time.
std::vector<CatalogDatasetRow> list_all_catalog_datasets(Connection& conn) {
    auto rows = conn.query(
        "SELECT dataset_id, name, layer, sink_uri, schema_hash, version, owner, tags_json, created_at, updated_at, "
        "catalog_uri, warehouse_uri, last_snapshot_id, open_table_format, engine_table_binding "
        "FROM catalog_datasets ORDER BY dataset_id");
    return read_records<CatalogDatasetRow>(rows);
}

std::vector<PublishedAssetRow> list_all_published_assets(Connection& conn) {
    auto rows = conn.query("SELECT asset_id, dataset_id, name, sink_uri, schema_hash, version, table_format, "
                           "metadata_pointer, partition_spec_json, created_at, updated_at FROM published_assets "
                           "ORDER BY asset_id");
    return read_records<PublishedAssetRow>(rows);
}

// run_target_id is read here, but put_pipeline_spec_from_sync does not write it.
std::vector<PipelineSpecRow> list_all_pipeline_specs(Connection& conn) {
    auto rows = conn.query("SELECT pipeline_id, name, spec_json, owner, updated_at, run_target_id FROM pipeline_specs "
                           "ORDER BY pipeline_id");
    return read_records<PipelineSpecRow>(rows);
}

std::vector<DqRuleRow> list_all_dq_rules(Connection& conn) {
    auto rows = conn.query("SELECT rule_id, name, rule_json, severity, updated_at FROM dq_rules ORDER BY rule_id");
    return read_records<DqRuleRow>(rows);
}

std::optional<std::string> get_semantic_model_payload(Connection& conn) {
    return conn.query_text("SELECT payload FROM semantic_model WHERE id = 1");
}

// Inserts or updates by pipeline_id. The argument's updated_at is ignored in favour of the stamp,
// and its run_target_id is not written: an existing row keeps its own.
void put_pipeline_spec_from_sync(Connection& conn, const PipelineSpecRow& spec, SyncStamp stamp) {
    enforce_metadata_payload_size("pipeline_specs.spec_json", spec.spec_json);
    // The stamp is an SQL expression and has to be part of the statement; bound as a parameter,
    // its text would be stored instead of a time. Holding it in a std::string also lets + join it
    // to the literals.
    const std::string at = sync_stamp_sql(stamp);
    conn.execute("INSERT INTO pipeline_specs (pipeline_id, name, spec_json, owner, updated_at) "
                 "VALUES (?1, ?2, ?3, ?4, " + at + ") ON CONFLICT(pipeline_id) DO UPDATE SET name = excluded.name, "
                 "spec_json = excluded.spec_json, owner = excluded.owner, updated_at = excluded.updated_at",
                 {spec.pipeline_id, spec.name, spec.spec_json, spec.owner});
}

// Works like put_pipeline_spec_from_sync: the size check comes before the write, and the stamp
// replaces the rule's own updated_at. On a conflict, excluded.updated_at is the value that the
// VALUES expression has just computed.
void put_dq_rule_from_sync(Connection& conn, const DqRuleRow& rule, SyncStamp stamp) {
    enforce_metadata_payload_size("dq_rules.rule_json", rule.rule_json);
    const std::string at = sync_stamp_sql(stamp);
    conn.execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity, updated_at) VALUES (?1, ?2, ?3, ?4, " +
                     at + ") ON CONFLICT(rule_id) DO UPDATE SET name = excluded.name, rule_json = excluded.rule_json, "
                     "severity = excluded.severity, updated_at = excluded.updated_at",
                 {rule.rule_id, rule.name, rule.rule_json, rule.severity});
}

// There is one semantic model, with id 1; its payload is replaced as a whole, not merged.
void put_semantic_model_from_sync(Connection& conn, const std::string& payload, SyncStamp stamp) {
    enforce_metadata_payload_size("semantic_model.payload", payload);
    const std::string at = sync_stamp_sql(stamp);
    conn.execute("INSERT INTO semantic_model (id, payload, updated_at) VALUES (1, ?1, " + at +
                     ") ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, updated_at = excluded.updated_at",
                 {payload});
}

// An empty result means that there is no model at all; a model whose updated_at is NULL is still
// returned.
std::optional<SyncedModel> get_synced_semantic_model(Connection& conn) {
    auto rows = conn.query("SELECT payload, updated_at FROM semantic_model WHERE id = 1");
    if (!rows.next()) return std::nullopt;
    return SyncedModel{rows.text("payload"), rows.is_null("updated_at") ? "" : rows.text("updated_at")};
}

// The comparison is strict: with the last sync at 10:00:04, a row stamped 10:00:05 has changed and
// one stamped 10:00:04 has not. Before any push or pull the sync time is NULL, so each row counts
// as changed.
bool changed_since_last_sync(Connection& conn, const std::string& updated_at) {
    // An update time or a sync time that does not read as a time counts as changed: the row is held
    // back with a conflict rather than written over.
    return conn.query_int("SELECT coalesce(julianday(?1) > julianday(" VARNOTH_LAST_SYNC_AT "), 1) AS changed",
                          {updated_at})
               .value_or(1) != 0;
}

// Falls back the other way from changed_since_last_sync: if either time cannot be read, `a` is not
// later. Equal times give false as well.
bool later_time(Connection& conn, const std::string& a, const std::string& b) {
    return conn.query_int("SELECT coalesce(julianday(?1) > julianday(?2), 0) AS later", {a, b}).value_or(0) != 0;
}

// Before the first push, having any dataset counts as a change. Afterwards the datasets and
// published assets are compared with the push time; pipeline specifications, rules and the
// semantic model are not looked at here. Rows with an unreadable update time do not match, as a
// comparison with NULL is not true.
bool has_local_changes_since_push(Connection& conn, const std::optional<std::string>& last_push_at) {
    if (!last_push_at) return conn.query_int("SELECT COUNT(1) AS count FROM catalog_datasets").value_or(0) > 0;
    for (const char* sql : {"SELECT COUNT(1) AS count FROM catalog_datasets WHERE julianday(updated_at) > julianday(?1)",
                            "SELECT COUNT(1) AS count FROM published_assets WHERE julianday(updated_at) > julianday(?1)"})
        if (conn.query_int(sql, {*last_push_at}).value_or(0) > 0) return true;
    return false;
}

// SQL parameters cannot stand for a table name, so the name is joined into the statement as it is;
// pass a fixed name from the code.
std::int64_t count_rows(Connection& conn, const char* table) {
    return conn.query_int(std::string("SELECT COUNT(1) AS count FROM ") + table).value_or(0);
}

}  // namespace varnoth::memory
